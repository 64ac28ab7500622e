// Reading a C function's arguments and upvalues straight from LuaJIT's stack
// and closure, and pushing its number results, inline, instead of asking the
// API for each. The layout comes from the headers of the LuaJIT that the
// plugin is built with, so it cannot differ from the library's. Only the call
// path and the object metatable include this: the internal headers define
// many short macros.
#pragma once

#include <lua.hpp>

#include "luajit/private_headers.h"

// A number's TValue is its double only without dual numbers, as on x64.
#if LJ_DUALNUM
#error "stack_numbers.h reads numbers as doubles: dual-number builds need another reading"
#endif

// Copies the values at stack positions first, first + 1, ... (at most count,
// and no further than the top) into numbers while they are numbers; returns
// how many it copied. Strings that look like numbers are not numbers here.
inline int LeadingNumbers(lua_State* L, int first, int count, double* numbers) {
  const TValue* value = L->base + (first - 1);
  const TValue* top = L->top;
  int copied = 0;
  while (copied < count && value < top && tvisnumber(value)) {
    numbers[copied++] = numberVnum(value);
    ++value;
  }
  return copied;
}

// lua_type of the value at stack position (LUA_TNONE past the top), read in
// place for the types that arguments mostly have; the API answers the rest.
inline int StackType(lua_State* L, int position) {
  const TValue* value = L->base + (position - 1);
  if (value >= L->top) return LUA_TNONE;
  if (tvisnumber(value)) return LUA_TNUMBER;
  if (tvisudata(value)) return LUA_TUSERDATA;
  return lua_type(L, position);
}

// The number at stack position, which StackType found to be one.
inline double StackNumber(lua_State* L, int position) { return numberVnum(L->base + (position - 1)); }

// The count values from stack position first as doubles, read in place, when
// all of them are there and every one is a number; otherwise null. The
// pointer is valid until the stack changes.
inline const double* StackNumbers(lua_State* L, int first, int count) {
  const TValue* value = L->base + (first - 1);
  if (L->top - value < count) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (!tvisnumber(value + i)) return nullptr;
  }
  return reinterpret_cast<const double*>(value);
}

// lua_pushnumber inline, for results: the value goes straight onto the top
// when the stack has room, NaN in LuaJIT's one NaN, as the API stores it.
inline void PushNumber(lua_State* L, double number) {
  TValue* top = L->top;
  if (top + 1 >= tvref(L->maxstack)) {
    lua_pushnumber(L, number);
    return;
  }
  if (number != number) setnanV(top);
  else setnumV(top, number);
  L->top = top + 1;
}

// The characters of the string at stack position, read in place; null for
// any other value (a number included) or a position past the top.
inline const char* StackString(lua_State* L, int position) {
  const TValue* value = L->base + (position - 1);
  if (value >= L->top || !tvisstr(value)) return nullptr;
  return strVdata(value);
}

// The same with its length in bytes, which may hold zero bytes.
inline const char* StackString(lua_State* L, int position, size_t& length) {
  const TValue* value = L->base + (position - 1);
  if (value >= L->top || !tvisstr(value)) return nullptr;
  length = strV(value)->len;
  return strVdata(value);
}

// lua_gettop inline.
inline int StackTop(lua_State* L) { return static_cast<int>(L->top - L->base); }

// lua_settop inline for a top at or below the present one, which only drops
// values.
inline void StackDropTo(lua_State* L, int top) {
  if (top <= StackTop(L)) L->top = L->base + top;
  else lua_settop(L, top);
}

// Pushes the table that the registry holds at ref and then its field slot,
// both read in place from the tables' array parts, where a reference made
// early and a table's small integer keys lie; the API answers otherwise.
// The stack has room for both.
inline void PushRegistryTableAndSlot(lua_State* L, int ref, int slot) {
  const GCtab* registryTable = tabV(registry(L));
  TValue* top = L->top;
  if (ref >= 0 && static_cast<MSize>(ref) < registryTable->asize && top + 2 < tvref(L->maxstack)) {
    const TValue* table = arrayslot(registryTable, ref);
    if (tvistab(table) && slot >= 0 && static_cast<MSize>(slot) < tabV(table)->asize) {
      copyTV(L, top, table);
      copyTV(L, top + 1, arrayslot(tabV(table), slot));
      L->top = top + 2;
      return;
    }
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_rawgeti(L, -1, slot);
}

// The same for a table known by its address too, one that the registry
// holds at ref for as long as the state lives: the registry is not read.
// The stack has room for both.
inline void PushTableAndSlot(lua_State* L, const void* known, int ref, int slot) {
  auto* table = static_cast<GCtab*>(const_cast<void*>(known));
  TValue* top = L->top;
  if (table != nullptr && slot >= 0 && static_cast<MSize>(slot) < table->asize && top + 2 < tvref(L->maxstack)) {
    settabV(L, top, table);
    copyTV(L, top + 1, arrayslot(table, slot));
    L->top = top + 2;
    return;
  }
  PushRegistryTableAndSlot(L, ref, slot);
}

// The payload of the running C function's full userdata upvalue (1-based);
// null when it has no such upvalue. lua_touserdata(L, lua_upvalueindex(n))
// without the API's general index decoding.
inline void* UpvalueUserdata(lua_State* L, int upvalue) {
  const GCfunc* function = curr_func(L);
  if (isluafunc(function) || upvalue < 1 || upvalue > function->c.nupvalues) return nullptr;
  const TValue* value = &function->c.upvalue[upvalue - 1];
  return tvisudata(value) ? uddata(udataV(value)) : nullptr;
}

// The pointer in the running C function's light userdata upvalue (1-based);
// null when it has no such upvalue. lua_touserdata(L, lua_upvalueindex(n))
// without the API's general index decoding.
inline void* UpvalueLightUserdata(lua_State* L, int upvalue) {
  const GCfunc* function = curr_func(L);
  if (isluafunc(function) || upvalue < 1 || upvalue > function->c.nupvalues) return nullptr;
  const TValue* value = &function->c.upvalue[upvalue - 1];
  return tvislightud(value) ? lightudV(G(L), value) : nullptr;
}
