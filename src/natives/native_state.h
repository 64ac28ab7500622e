// The native bridge's record of each Lua state: the registry references of
// the namespace proxy and of the handle cache, and the cache index that gives
// every cached key a slot number that is never handed to another key.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include <lua.hpp>

struct NativeStateRefs {
  int proxyRef = LUA_NOREF;
  int stateCache = LUA_NOREF;
  // The function that tells how many bytes a cdata value holds; LUA_NOREF
  // when the state has no ffi.
  int cdataSizeRef = LUA_NOREF;

  // (cache table reference, type, key) -> slot in that cache table.
  using CacheKey = std::tuple<int, std::int32_t, std::uint64_t>;
  std::map<CacheKey, std::int32_t> cacheIndex;
  // cache table reference -> highest slot ever handed out in it.
  std::map<int, std::int32_t> highestSlot;

  // The slot of the key, 0 when it has none yet.
  std::int32_t FindSlot(int cacheRef, std::int32_t type, std::uint64_t key) const;
  // Gives the key the next unused slot of its cache table and returns it.
  std::int32_t NewSlot(int cacheRef, std::int32_t type, std::uint64_t key);
};

using NativeStateMap = std::map<lua_State*, NativeStateRefs>;
// Every Lua state in which the module native is open.
extern NativeStateMap NativeStates;

// Creates the state's record afresh (a closed state's address may come back).
NativeStateRefs& CreateStateRefs(lua_State* L);
// The record of the state that L belongs to (a coroutine finds its main
// state's); raises a Lua error when the module native was never opened.
NativeStateRefs& GetStateRefs(lua_State* L);
// Forgets the state; called just before the state is closed.
void RemoveStateRefs(lua_State* L);
