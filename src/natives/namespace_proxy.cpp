// The namespace globals and their natives. Each namespace a script names gets
// one read-only proxy table, and each native it looks up one C function that
// holds the native's record as an upvalue. Both are kept once found (hits
// only: records are never removed, but a reload may add names), so that
// NS:NAME(...) is two lookups, which LuaJIT compiles into the script's trace,
// and one C call, as with a hand-written binding.
//
// The global table's __index is a small Lua function that reads the table of
// found namespaces, whose own __index finds new ones; a proxy's __index is its
// namespace's table of found natives, whose __index finds new ones. A proxy
// itself stays empty, so that every assignment to it meets its __newindex.
//
// The global lookup is a Lua function rather than the table itself because
// LuaJIT compiles it into the script's trace with the found namespaces as the
// function's own upvalue: the proxy is then read without waiting on the
// global table's metatable, which takes the dearer half out of NS:NAME in
// compiled code and costs the interpreter nothing more than the table did.
#include "natives/namespace_proxy.h"

#include <string_view>

#include "luajit/stack_numbers.h"
#include "natives/call.h"
#include "natives/call_record.h"
#include "natives/name_binding.h"
#include "natives/native_db.h"
#include "natives/native_state.h"

namespace {

// Upvalues of a native's function, after the bridge's three.
constexpr int kBindingUpvalue = kBridgeUpvalueCount + 1;
constexpr int kProxyUpvalue = kBridgeUpvalueCount + 2;
constexpr int kNativeUpvalueCount = kBridgeUpvalueCount + 2;

// Upvalues of a namespace's lookup, after the bridge's three.
constexpr int kSpaceUpvalue = kBridgeUpvalueCount + 1;
constexpr int kSpaceProxyUpvalue = kBridgeUpvalueCount + 2;
constexpr int kFoundNativesUpvalue = kBridgeUpvalueCount + 3;
constexpr int kSpaceNameUpvalue = kBridgeUpvalueCount + 4;
constexpr int kSpaceLookupUpvalueCount = kBridgeUpvalueCount + 4;

// Upvalues of the namespace lookup, after the bridge's three.
constexpr int kFoundSpacesUpvalue = kBridgeUpvalueCount + 1;
constexpr int kReadOnlyUpvalue = kBridgeUpvalueCount + 2;
constexpr int kGlobalLookupUpvalueCount = kBridgeUpvalueCount + 2;

// What a native's function reads at every call, in one block: its record and
// its state's call gate (which upvalue 1 keeps alive).
struct NativeBinding {
  const NativeMethod* method;
  const NativeCallGate* gate;
};

int ReadOnly(lua_State* L) { return luaL_error(L, "Attempt to modify readonly object"); }

// A native's function: (self, arguments...). With NS:NAME(...) self is the
// namespace proxy and the native's arguments are the script's arguments from
// 1; with NS.NAME(...) the script's first argument takes self's place and is
// not passed on, so the native's arguments are the script's from 2.
int CallNative(lua_State* L) {
  const auto* binding = static_cast<const NativeBinding*>(UpvalueUserdata(L, kBindingUpvalue));
  if (binding->gate->closing) RaiseGateClosed(L);
  const NativeMethod* method = binding->method;
  if (method->hash == 0) {
    const char* space = "?";
    const char* name = "?";
    FindNativeNames(method, space, name);
    CheckCallable(L, *method, space, name);
  }
  ArgumentNaming naming{lua_upvalueindex(kProxyUpvalue), method};
  ObjectContext context{lua_upvalueindex(kMetatableUpvalue), lua_upvalueindex(kHandleCacheUpvalue)};
  return CallNativeRecord(L, *method, 2, &naming, context);
}

// Keeps the function on top under the name at 2 in the found natives at 1.
int KeepFoundFunction(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  lua_rawset(L, 1);
  return 1;
}

// Pushes the function that calls the record.
void PushNativeFunction(lua_State* L, const NativeMethod* method) {
  PushOwnBridgeValues(L);
  auto* binding = static_cast<NativeBinding*>(lua_newuserdata(L, sizeof(NativeBinding)));
  binding->method = method;
  binding->gate = static_cast<const NativeCallGate*>(lua_touserdata(L, lua_upvalueindex(kGateUpvalue)));
  lua_pushvalue(L, lua_upvalueindex(kSpaceProxyUpvalue));
  lua_pushcclosure(L, CallNative, kNativeUpvalueCount);
}

// The __index of a namespace's table of found natives: (found, name) -> the
// native's function, kept in the table, or nil. A hash name or an old name
// is bound to its native like the native's own name; a native the game's
// build lacks is bound to its refusal, so that neither costs a call anything.
int FindNative(lua_State* L) {
  if (!lua_rawequal(L, 1, lua_upvalueindex(kFoundNativesUpvalue))) luaL_typerror(L, 1, "namespace");
  size_t length = 0;
  const char* name = luaL_checklstring(L, 2, &length);
  std::string_view key(name, length);
  size_t spaceLength = 0;
  const char* spaceText = lua_tolstring(L, lua_upvalueindex(kSpaceNameUpvalue), &spaceLength);
  std::string_view spaceName(spaceText, spaceLength);
  auto* space = static_cast<const NativeNamespace*>(lua_touserdata(L, lua_upvalueindex(kSpaceUpvalue)));
  const NativeMethod* method = NativeDB.GetMethod(space, key);
  if (method == nullptr) method = BindMissingName(L, spaceName, key);
  if (method == nullptr) {
    NoteMissedName(L, spaceName, key);
    return 0;
  }
  if (PushBuildRefusal(L, spaceName, key, *method)) {
    lua_pushcclosure(L, RaiseRefusal, 1);
    return KeepFoundFunction(L);
  }
  PushNativeFunction(L, method);
  return KeepFoundFunction(L);
}

// Pushes a read-only metatable: {__metatable = protection, __newindex =
// ReadOnly, __index = the value on top}, which it takes from the stack.
void PushReadOnlyMetatable(lua_State* L, const char* protection, int readOnly) {
  lua_createtable(L, 0, 3);
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pushstring(L, protection);
  lua_setfield(L, -2, "__metatable");
  lua_pushvalue(L, readOnly);
  lua_setfield(L, -2, "__newindex");
}

// The __index of the table of found namespaces: (found, name) -> the
// namespace's proxy, kept in the table, or nil. Keys that are not strings name
// no namespace.
int FindNamespace(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* name = lua_tolstring(L, 2, &length);
  const NativeNamespace* space = NativeDB.GetNamespace(std::string_view(name, length));
  if (space == nullptr) return 0;
  lua_newtable(L);  // the proxy
  int proxy = lua_gettop(L);
  lua_newtable(L);  // its found natives
  int found = proxy + 1;
  PushOwnBridgeValues(L);
  lua_pushlightuserdata(L, const_cast<NativeNamespace*>(space));
  lua_pushvalue(L, proxy);
  lua_pushvalue(L, found);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, FindNative, kSpaceLookupUpvalueCount);
  lua_createtable(L, 0, 1);
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, found);
  lua_pushvalue(L, found);
  PushReadOnlyMetatable(L, "namespace", lua_upvalueindex(kReadOnlyUpvalue));
  lua_setmetatable(L, proxy);
  lua_pushvalue(L, 2);
  lua_pushvalue(L, proxy);
  lua_rawset(L, lua_upvalueindex(kFoundSpacesUpvalue));
  lua_settop(L, proxy);
  return 1;
}

// The global lookup: (globals, name) -> found[name]. Made from source, as
// only a Lua function is followed by the compiler; a key that is no string
// ends in FindNamespace, which gives nil for it.
const char kGlobalLookupSource[] = "local found = ... return function(_, name) return found[name] end";

// Pushes the global lookup over the table of found namespaces at found.
void PushGlobalLookup(lua_State* L, int found) {
  if (luaL_loadbuffer(L, kGlobalLookupSource, sizeof kGlobalLookupSource - 1, "=namespace lookup") != 0) {
    lua_error(L);
  }
  lua_pushvalue(L, found);
  lua_call(L, 1, 1);
}

}  // namespace

void OpenNamespaceProxies(lua_State* L, int bridge) {
  lua_newtable(L);  // the found namespaces
  int found = lua_gettop(L);
  PushBridgeValues(L, bridge);
  lua_pushvalue(L, found);
  lua_pushcfunction(L, ReadOnly);
  lua_pushcclosure(L, FindNamespace, kGlobalLookupUpvalueCount);
  lua_createtable(L, 0, 1);
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, found);

  PushGlobalLookup(L, found);
  lua_createtable(L, 0, 1);
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, LUA_GLOBALSINDEX);
  lua_settop(L, found - 1);
  OpenMissedNameErrors(L);
}
