// The native bridge's record of each Lua state: the registry references of
// the namespace proxy, the handle cache and the cdata size function, and the
// state's call gate, which stops native calls once the state is closing.
#pragma once

#include <cstdint>
#include <map>

#include <lua.hpp>

// Shared by every function through which a script reaches the host; a full
// userdata of the state, so it lives exactly as long as the state.
struct NativeCallGate {
  bool closing;
};

// Where LuaJIT keeps a cdata value's type id: idOffset bytes before its
// payload (0 when this LuaJIT's layout is not one the bridge knows), and the
// id that marks a ctype object.
struct CdataLayout {
  int idOffset = 0;
  std::uint16_t ctypeObjectId = 0;
};

struct NativeStateRefs {
  int proxyRef = LUA_NOREF;
  // The handle cache: a table with weak values from the handle's key (see
  // PushHandleObject) to the handle object, so that its entries go with them.
  int stateCache = LUA_NOREF;
  // The function that tells how many bytes a cdata value holds; LUA_NOREF
  // when the state has no ffi.
  int cdataSizeRef = LUA_NOREF;
  CdataLayout cdataLayout;
  NativeCallGate* gate = nullptr;
  int gateRef = LUA_NOREF;
};

using NativeStateMap = std::map<lua_State*, NativeStateRefs>;
// Every Lua state in which the module native is open.
extern NativeStateMap NativeStates;

// Creates the state's record afresh (a closed state's address may come back),
// with its call gate open.
NativeStateRefs& CreateStateRefs(lua_State* L);
// The record of the state that L belongs to (a coroutine finds its main
// state's); raises a Lua error when the module native was never opened.
NativeStateRefs& GetStateRefs(lua_State* L);
// Closes the state's call gate and forgets the state; called just before the
// state is closed, so that finalizers run by the closing reach no native.
void RemoveStateRefs(lua_State* L);

// Raises a Lua error when the gate is closed. gateIndex is a stack or upvalue
// index of the gate.
inline void CheckCallGate(lua_State* L, int gateIndex) {
  auto* gate = static_cast<NativeCallGate*>(lua_touserdata(L, gateIndex));
  if (gate == nullptr || gate->closing) luaL_error(L, "natives cannot be called while the script is closing");
}
