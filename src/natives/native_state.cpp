// The per-state record of the native bridge and its call gate.
#include "natives/native_state.h"

namespace {

// Registry key under which a state keeps its main thread, so that natives
// called from a coroutine find the state's record.
const char kMainThreadKey = 0;

}  // namespace

NativeStateRefs& CreateStateRefs(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kMainThreadKey));
  lua_pushthread(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // The gate is made and held from the registry before the record exists,
  // so that a failed allocation leaves no record pointing at a lost gate.
  auto* gate = static_cast<NativeCallGate*>(lua_newuserdata(L, sizeof(NativeCallGate)));
  gate->closing = false;
  int gateRef = luaL_ref(L, LUA_REGISTRYINDEX);
  NativeStateRefs& refs = NativeStates[L];
  refs = NativeStateRefs{};
  refs.gate = gate;
  refs.gateRef = gateRef;
  return refs;
}

NativeStateRefs* FindStateRefs(lua_State* L) {
  auto found = NativeStates.find(L);
  if (found != NativeStates.end()) return &found->second;
  lua_pushlightuserdata(L, const_cast<char*>(&kMainThreadKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  found = NativeStates.find(main);
  return main == nullptr || found == NativeStates.end() ? nullptr : &found->second;
}

NativeStateRefs& GetStateRefs(lua_State* L) {
  NativeStateRefs* refs = FindStateRefs(L);
  if (refs == nullptr) luaL_error(L, "the module native is not open in this state");
  return *refs;
}

void RemoveStateRefs(lua_State* L) {
  auto found = NativeStates.find(L);
  if (found == NativeStates.end()) return;
  if (found->second.gate != nullptr) found->second.gate->closing = true;
  NativeStates.erase(found);
}

void RaiseGateClosed(lua_State* L) { luaL_error(L, "natives cannot be called while the script is closing"); }
