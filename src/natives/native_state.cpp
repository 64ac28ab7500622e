// The per-state record of the native bridge and its cache index.
#include "natives/native_state.h"

namespace {

// Registry key under which a state keeps its main thread, so that natives
// called from a coroutine find the state's record.
const char kMainThreadKey = 0;

}  // namespace

std::int32_t NativeStateRefs::FindSlot(int cacheRef, std::int32_t type, std::uint64_t key) const {
  auto found = cacheIndex.find(CacheKey{cacheRef, type, key});
  return found == cacheIndex.end() ? 0 : found->second;
}

std::int32_t NativeStateRefs::NewSlot(int cacheRef, std::int32_t type, std::uint64_t key) {
  std::int32_t slot = ++highestSlot[cacheRef];
  cacheIndex[CacheKey{cacheRef, type, key}] = slot;
  return slot;
}

NativeStateRefs& CreateStateRefs(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kMainThreadKey));
  lua_pushthread(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  NativeStateRefs& refs = NativeStates[L];
  refs = NativeStateRefs{};
  return refs;
}

NativeStateRefs& GetStateRefs(lua_State* L) {
  auto found = NativeStates.find(L);
  if (found != NativeStates.end()) return found->second;
  lua_pushlightuserdata(L, const_cast<char*>(&kMainThreadKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  found = NativeStates.find(main);
  if (main == nullptr || found == NativeStates.end()) luaL_error(L, "the module native is not open in this state");
  return found->second;
}

void RemoveStateRefs(lua_State* L) { NativeStates.erase(L); }
