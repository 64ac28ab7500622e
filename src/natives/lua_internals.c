/* Reads a few fields of LuaJIT's own structures, with the layout taken from
   the headers of the LuaJIT that the plugin is built with, so that it cannot
   differ from the library's. */
#include <stddef.h>

#include "lj_obj.h"
#include "lj_dispatch.h"
#include "lj_gc.h"
#include "lj_tab.h"

#include "natives/lua_internals.h"

UserdataLayout GetUserdataLayout(void) {
  UserdataLayout layout;
  layout.metatableOffset = (int)offsetof(GCudata, metatable) - (int)sizeof(GCudata);
  layout.metatableBytes = (int)sizeof(GCRef);
  layout.lengthOffset = (int)offsetof(GCudata, len) - (int)sizeof(GCudata);
  return layout;
}

/* The value at a stack index or at an upvalue index of the running C
   function, as the API finds it; NULL for the pseudo-indices of the registry,
   the environment and the globals, or past the upvalues. */
static cTValue* ValueAt(lua_State* L, int idx) {
  GCfunc* fn;
  if (idx > 0) {
    TValue* o = L->base + (idx - 1);
    return o < L->top ? o : NULL;
  }
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  if (idx >= LUA_GLOBALSINDEX) return NULL;
  fn = curr_func(L);
  idx = LUA_GLOBALSINDEX - idx;
  return idx <= fn->c.nupvalues ? &fn->c.upvalue[idx - 1] : NULL;
}

/* The function environment a new userdata takes, as the API gives it. */
static GCtab* CurrentEnvironment(lua_State* L) {
  GCfunc* fn = curr_func(L);
  return fn->c.gct == ~LJ_TFUNC ? tabref(fn->c.env) : tabref(L->env);
}

/* lua_newuserdata's own steps, for the common case only: no collector step
   is due, the stack has room and the allocator has the memory. NULL, with
   nothing done, otherwise; the API then takes those cases as it does. */
static GCudata* NewUserdataInPlace(lua_State* L, size_t size, GCtab* metatable) {
  global_State* g = G(L);
  GCSize bytes = (GCSize)(sizeof(GCudata) + size);
  GCudata* ud;
  if (size > LJ_MAX_UDATA || g->gc.total >= g->gc.threshold) return NULL;
  if (L->top + 1 >= tvref(L->maxstack)) return NULL;
  ud = (GCudata*)g->allocf(g->allocd, NULL, 0, bytes);
  if (ud == NULL) return NULL;
  g->gc.total += bytes;
  newwhite(g, ud);
  ud->gct = ~LJ_TUDATA;
  ud->udtype = UDTYPE_USERDATA;
  ud->len = (MSize)size;
  /* A new userdata is white, so storing references in it needs no barrier;
     the table is the caller's, referenced from its stack or upvalues. */
  setgcref(ud->metatable, obj2gco(metatable));
  setgcref(ud->env, obj2gco(CurrentEnvironment(L)));
  /* Userdata are chained after the main thread, where the collector looks
     for the ones to finalize. */
  setgcrefr(ud->nextgc, mainthread(g)->nextgc);
  setgcref(mainthread(g)->nextgc, obj2gco(ud));
  setudataV(L, L->top, ud);
  L->top++;
  return ud;
}

void* NewUserdataWithMetatable(lua_State* L, size_t size, int metatable) {
  cTValue* mt = ValueAt(L, metatable);
  GCtab* table;
  GCudata* ud;
  void* payload;
  if (mt == NULL || !tvistab(mt)) return NULL;
  table = tabV(mt);
  ud = NewUserdataInPlace(L, size, table);
  if (ud != NULL) return uddata(ud);
  payload = lua_newuserdata(L, size);
  setgcref(udataV(L->top - 1)->metatable, obj2gco(table));
  return payload;
}

void* PushNumberKeyedUserdata(lua_State* L, int table, lua_Number key) {
  cTValue* slot = ValueAt(L, table);
  TValue wanted;
  Node* node;
  if (slot == NULL || !tvistab(slot)) return NULL;
  if (key >= -2147483648.0 && key <= 2147483647.0) {
    /* Such keys may live in the array part: the API finds them there. */
    lua_pushnumber(L, key);
    lua_rawget(L, table < 0 && table > LUA_REGISTRYINDEX ? table - 1 : table);
    if (lua_type(L, -1) == LUA_TUSERDATA) return lua_touserdata(L, -1);
    lua_pop(L, 1);
    return NULL;
  }
  setnumV(&wanted, key);
  node = hashnum(tabV(slot), &wanted);
  do {
    if (tvisnum(&node->key) && numV(&node->key) == key) {
      if (!tvisudata(&node->val)) return NULL;
      /* The API's own room test, and its growth only when it fails. */
      if (L->top + 1 >= tvref(L->maxstack) && !lua_checkstack(L, 1)) return NULL;
      copyTV(L, L->top, &node->val);
      L->top++;
      return uddata(udataV(&node->val));
    }
  } while ((node = nextnode(node)) != NULL);
  return NULL;
}

int JitCompilerOn(lua_State* L) { return (L2J(L)->flags & JIT_F_ON) != 0; }

int FfiOpened(lua_State* L) { return mref(G(L)->ctype_state, void) != NULL; }
