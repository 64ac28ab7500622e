// Fetching a script state's first lines into the cache ahead of its next
// call, straight through LuaJIT's structures: the state, the bottom of its
// stack, its global state and a table in a stack slot. Each step reads only
// what the step before fetched, and none writes, so a stale or empty value
// costs a useless fetch and nothing else.
#pragma once

#include <lua.hpp>

#include "luajit/private_headers.h"

// The state object, which the first API call reads.
inline void PrefetchState(const lua_State* L) {
  __builtin_prefetch(L);
  __builtin_prefetch(reinterpret_cast<const char*>(L) + sizeof(lua_State) - 1);
}

// The stack's bottom slots and the global state, read from the state.
inline void PrefetchStackAndGlobals(const lua_State* L) {
  __builtin_prefetch(tvref(L->stack));
  __builtin_prefetch(L->base);
  __builtin_prefetch(mref(L->glref, global_State));
}

// The table in stack slot index (from 1) of a state at rest, read from the slot.
inline void PrefetchTableInSlot(const lua_State* L, int index) {
  const TValue* slot = L->base + (index - 1);
  if (slot >= L->top || !tvistab(slot)) return;
  const GCtab* table = tabV(slot);
  __builtin_prefetch(table);
}
