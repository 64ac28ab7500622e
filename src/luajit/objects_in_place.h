// Making the bridge's objects, telling them from other values and finding
// them in its caches straight through LuaJIT's structures, inline, in the
// steps the API takes: a full userdata with its metatable in one step
// (lua_newuserdata), a userdata's metatable and size (lua_getmetatable,
// lua_objlen), and a cached userdata read at a number key (lua_rawget). The layout comes from the
// headers of the LuaJIT that the plugin is built with, so it cannot differ
// from the library's.
#pragma once

#include <cstddef>

#include <lua.hpp>

#include "luajit/private_headers.h"

// The value at a stack index or at an upvalue index of the running C
// function, as the API finds it; null for the pseudo-indices of the registry,
// the environment and the globals, for a position past the top and for an
// upvalue the function does not have.
inline const TValue* ValueAt(lua_State* L, int index) {
  if (index > 0) {
    const TValue* value = L->base + (index - 1);
    return value < L->top ? value : nullptr;
  }
  if (index > LUA_REGISTRYINDEX) return L->top + index;
  if (index >= LUA_GLOBALSINDEX) return nullptr;
  const GCfunc* function = curr_func(L);
  int upvalue = LUA_GLOBALSINDEX - index;
  if (isluafunc(function) || upvalue > function->c.nupvalues) return nullptr;
  return &function->c.upvalue[upvalue - 1];
}

// The table at a stack or upvalue index; null for anything else.
inline GCtab* TableAt(lua_State* L, int index) {
  const TValue* value = ValueAt(L, index);
  return value != nullptr && tvistab(value) ? tabV(value) : nullptr;
}

// Whether the value at index (stack or upvalue) is a full userdata whose
// metatable is the table at metatable (stack or upvalue): 1, with its payload
// and size; 0 when it is anything else; -1 when either index does not name a
// value here, for the API to answer.
inline int UserdataWithMetatable(lua_State* L, int index, int metatable, void*& payload, std::size_t& size) {
  const TValue* value = ValueAt(L, index);
  GCtab* table = TableAt(L, metatable);
  if (value == nullptr || table == nullptr) return -1;
  if (!tvisudata(value)) return 0;
  GCudata* ud = udataV(value);
  // Compared as references: a userdata without a metatable holds none.
  if (gcref(ud->metatable) != obj2gco(table)) return 0;
  payload = uddata(ud);
  size = ud->len;
  return 1;
}

// lua_newuserdata's own steps for the common case: no collector step is due,
// the stack has room and the allocator has the memory; the metatable is set
// in the same step. Null, with nothing done, otherwise, and the caller then
// takes the API, so that every collector step and memory error happen as
// they would there.
inline void* NewUserdataInPlace(lua_State* L, std::size_t size, GCtab* metatable) {
  global_State* g = G(L);
  auto bytes = static_cast<GCSize>(sizeof(GCudata) + size);
  if (size > LJ_MAX_UDATA || g->gc.total >= g->gc.threshold) return nullptr;
  if (L->top + 1 >= tvref(L->maxstack)) return nullptr;
  auto* ud = static_cast<GCudata*>(g->allocf(g->allocd, nullptr, 0, bytes));
  if (ud == nullptr) return nullptr;
  g->gc.total += bytes;
  newwhite(g, ud);
  ud->gct = ~LJ_TUDATA;
  ud->udtype = UDTYPE_USERDATA;
  ud->len = static_cast<MSize>(size);
  // A new userdata is white, so storing references in it needs no barrier;
  // the table is the caller's, referenced from its stack or upvalues.
  setgcref(ud->metatable, obj2gco(metatable));
  const GCfunc* function = curr_func(L);
  GCtab* environment = function->c.gct == ~LJ_TFUNC ? tabref(function->c.env) : tabref(L->env);
  setgcref(ud->env, obj2gco(environment));
  // Userdata are chained after the main thread, where the collector looks
  // for the ones to finalize, unless LuaJIT knows that their metatable has no
  // __gc: then the object joins the other objects, so that each cycle walks
  // it once, not twice. (A __gc that the debug library gives the metatable
  // later, or a metatable with a __gc that it gives the object, would not
  // run for it.)
  if ((metatable->nomm & (1u << MM_gc)) != 0) {
    setgcrefr(ud->nextgc, g->gc.root);
    setgcref(g->gc.root, obj2gco(ud));
  } else {
    setgcrefr(ud->nextgc, mainthread(g)->nextgc);
    setgcref(mainthread(g)->nextgc, obj2gco(ud));
  }
  setudataV(L, L->top, ud);
  L->top++;
  return uddata(ud);
}

// A new full userdata with the table at a stack or upvalue index as its
// metatable; null, with nothing pushed, when no table is there.
inline void* NewUserdataWithMetatable(lua_State* L, std::size_t size, int metatable) {
  GCtab* table = TableAt(L, metatable);
  if (table == nullptr) return nullptr;
  void* payload = NewUserdataInPlace(L, size, table);
  if (payload != nullptr) return payload;
  payload = lua_newuserdata(L, size);
  setgcref(udataV(L->top - 1)->metatable, obj2gco(table));
  return payload;
}

// Pushes the full userdata that the table at a stack or upvalue index holds
// at a number key, and returns its payload; null, with nothing pushed, when
// the key holds anything else. A raw read, as lua_rawget; keys beyond 32 bits
// are found without the generic key dispatch.
inline void* PushNumberKeyedUserdata(lua_State* L, int table, lua_Number key) {
  GCtab* found = TableAt(L, table);
  if (found == nullptr) return nullptr;
  if (key >= -2147483648.0 && key <= 2147483647.0) {
    // Such keys may live in the array part: the API finds them there.
    lua_pushnumber(L, key);
    lua_rawget(L, table < 0 && table > LUA_REGISTRYINDEX ? table - 1 : table);
    if (lua_type(L, -1) == LUA_TUSERDATA) return lua_touserdata(L, -1);
    lua_pop(L, 1);
    return nullptr;
  }
  TValue wanted;
  setnumV(&wanted, key);
  const Node* node = hashnum(found, &wanted);
  do {
    if (tvisnum(&node->key) && numV(&node->key) == key) {
      if (!tvisudata(&node->val)) return nullptr;
      // The API's own room test, and its growth only when it fails.
      if (L->top + 1 >= tvref(L->maxstack) && !lua_checkstack(L, 1)) return nullptr;
      copyTV(L, L->top, &node->val);
      L->top++;
      return uddata(udataV(&node->val));
    }
  } while ((node = nextnode(node)) != nullptr);
  return nullptr;
}
