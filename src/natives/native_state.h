// The native bridge's record of each Lua state: the registry reference of the
// cdata size function, and the state's call gate, which stops native calls
// once the state is closing. The functions of the bridge carry the gate, the
// object metatable and the handle cache as upvalues (see OpenNative).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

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
  // The function that tells how many bytes a cdata value holds; LUA_NOREF
  // until the state's ffi is loaded and a cdata value needs its size.
  int cdataSizeRef = LUA_NOREF;
  CdataLayout cdataLayout;
  // string.find and tostring as the module found them, of which the size
  // function is made when a cdata value first needs its size.
  int originalsRef = LUA_NOREF;
  NativeCallGate* gate = nullptr;
  int gateRef = LUA_NOREF;
  // The last name that a namespace value did not hold, which the error of
  // calling the nil it gave explains.
  std::string missedSpace;
  std::string missedName;
  // The old names ("NS.NAME") the state was warned about, once each.
  std::set<std::string> warnedNames;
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
// The same, or null when there is none (a state being closed).
NativeStateRefs* FindStateRefs(lua_State* L);
// Closes the state's call gate and forgets the state; called just before the
// state is closed, so that finalizers run by the closing reach no native.
void RemoveStateRefs(lua_State* L);

// The Lua error of a call made while the state is closing.
void RaiseGateClosed(lua_State* L);

// Raises a Lua error when the gate is closed. gateIndex is a stack or upvalue
// index of the gate.
inline void CheckCallGate(lua_State* L, int gateIndex) {
  auto* gate = static_cast<NativeCallGate*>(lua_touserdata(L, gateIndex));
  if (gate == nullptr || gate->closing) RaiseGateClosed(L);
}

// Every C function through which a script reaches the host carries the same
// first upvalues: the call gate, the NativeObject metatable and the handle
// cache (a table with weak values from a handle's key to its object).
constexpr int kGateUpvalue = 1;
constexpr int kMetatableUpvalue = 2;
constexpr int kHandleCacheUpvalue = 3;
constexpr int kBridgeUpvalueCount = 3;

// Pushes the three from the stack, the gate at base and the others after it.
inline void PushBridgeValues(lua_State* L, int base) {
  for (int i = 0; i < kBridgeUpvalueCount; ++i) lua_pushvalue(L, base + i);
}

// Pushes the three from the running C function's own upvalues.
inline void PushOwnBridgeValues(lua_State* L) {
  for (int i = 1; i <= kBridgeUpvalueCount; ++i) lua_pushvalue(L, lua_upvalueindex(i));
}
