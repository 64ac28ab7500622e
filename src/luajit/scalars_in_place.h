// Nil, boolean and number values copied between states as the bits of their
// stack slots, inline: such a slot holds no pointer, so its bits mean the
// same in any state. Each function does what the API calls would do in the
// case that it handles, and leaves the rest to the API.
#pragma once

#include <cstdint>

#include <lua.hpp>

#include "luajit/private_headers.h"

// The bits of the values at positions first..first+count-1 (from 1) of L's
// stack; false, at the first value that is no nil, boolean or number.
inline bool ReadScalarSlots(lua_State* L, int first, int count, std::uint64_t* bits) {
  const TValue* value = L->base + (first - 1);
  for (int i = 0; i < count; ++i, ++value) {
    if (!tvisnumber(value) && !tvisnil(value) && !tvisbool(value)) return false;
    bits[i] = value->u64;
  }
  return true;
}

// Pushes one value read by ReadScalarSlots through the API, which makes room.
inline void PushScalarSlotThroughApi(lua_State* L, std::uint64_t bits) {
  TValue value;
  value.u64 = bits;
  if (tvisnumber(&value)) lua_pushnumber(L, numberVnum(&value));
  else if (tvisbool(&value)) lua_pushboolean(L, tvistrue(&value));
  else lua_pushnil(L);
}

// Pushes count values read by ReadScalarSlots, copied straight into the slots
// above the top, which is moved once, when the stack has room for them (then
// nothing is allocated); through the API otherwise.
inline void PushScalarSlots(lua_State* L, const std::uint64_t* bits, int count) {
  TValue* top = L->top;
  if (top + count >= tvref(L->maxstack)) {
    for (int i = 0; i < count; ++i) PushScalarSlotThroughApi(L, bits[i]);
    return;
  }
  for (int i = 0; i < count; ++i) top[i].u64 = bits[i];
  L->top = top + count;
}
