// The namespace proxy P, the method table M and the namespace stack N of a
// state. The two lookups that every NS:NAME(...) makes are small Lua
// functions, so that LuaJIT compiles them into the script's own code; they
// remember found names per state (hits only: records are never removed, but a
// reload may add names). Only the final call is a C function.
#include "natives/namespace_proxy.h"

#include <string_view>

#include "natives/call.h"
#include "natives/native_db.h"
#include "natives/native_state.h"
#include "natives/pending_natives.h"

namespace {

// The global table's __index and the proxy's __index. The lookup depth is
// #M + 1: each pending native of an enclosing call occupies one level of M.
// slowIndex is the same lookup in C, for keys that are not strings; it is
// tail-called so that its argument errors read as the metamethod's own.
const char kLookupSource[] = R"lua(
local P, M, N, findNamespace, findMethod, slowIndex = ...
local rawget, rawset, type = rawget, rawset, type
local namespaces = {}
local methods = {}

local function globalIndex(globals, key)
  local value = rawget(globals, key)
  if value ~= nil or type(key) ~= "string" then return value end
  local space = namespaces[key]
  if space == nil then
    space = findNamespace(key)
    if space == nil then return nil end
    namespaces[key] = space
  end
  N[#M + 1] = space
  return P
end

local function namespaceIndex(proxy, key)
  if type(key) ~= "string" then return slowIndex(proxy, key) end
  local depth = #M + 1
  local space = N[depth]
  if space == nil then return nil end
  local names = methods[space]
  local method = names and names[key]
  if method == nil then
    method = findMethod(space, key)
    if method == nil then return nil end
    if names == nil then
      names = {}
      methods[space] = names
    end
    names[key] = method
  end
  rawset(M, depth, method)
  return M
end

return globalIndex, namespaceIndex
)lua";

constexpr int kMethodsField = 1;
constexpr int kNamespacesField = 2;

// Upvalues of the method call: M itself, the state's call gate and P.
constexpr int kMethodsUpvalue = 1;
constexpr int kGateUpvalue = 2;
constexpr int kProxyUpvalue = 3;
// The upvalue of the proxy's C lookup: P.
constexpr int kOwnProxyUpvalue = 1;

std::string_view ToView(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return {text, length};
}

void* ToRecord(lua_State* L, int index) {
  return lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
}

// (name) -> the namespace record as a light userdata, or nil.
int FindNamespace(lua_State* L) {
  const NativeNamespace* space = NativeDB.GetNamespace(ToView(L, 1));
  if (space == nullptr) return 0;
  lua_pushlightuserdata(L, const_cast<NativeNamespace*>(space));
  return 1;
}

// (namespace, name) -> the native record as a light userdata, or nil.
int FindMethod(lua_State* L) {
  auto* space = static_cast<const NativeNamespace*>(ToRecord(L, 1));
  const NativeMethod* method = NativeDB.GetMethod(space, ToView(L, 2));
  if (method == nullptr) return 0;
  lua_pushlightuserdata(L, const_cast<NativeMethod*>(method));
  return 1;
}

// The proxy's lookup entirely in C: (P, key) -> M or nil.
int NamespaceIndex(lua_State* L) {
  if (!lua_rawequal(L, 1, lua_upvalueindex(kOwnProxyUpvalue))) luaL_typerror(L, 1, "namespace");
  size_t length = 0;
  const char* key = luaL_checklstring(L, 2, &length);
  lua_rawgeti(L, 1, kMethodsField);
  lua_rawgeti(L, 1, kNamespacesField);
  int depth = static_cast<int>(lua_objlen(L, 3)) + 1;
  lua_rawgeti(L, 4, depth);
  auto* space = static_cast<const NativeNamespace*>(ToRecord(L, -1));
  const NativeMethod* method = NativeDB.GetMethod(space, std::string_view(key, length));
  if (method == nullptr) return 0;
  lua_pushlightuserdata(L, const_cast<NativeMethod*>(method));
  lua_rawseti(L, 3, depth);
  lua_pushvalue(L, 3);
  return 1;
}

int ReadOnly(lua_State* L) { return luaL_error(L, "Attempt to modify readonly object"); }

// M's __call: (M, first argument, arguments...). With NS:NAME(...) the first
// argument is the proxy itself, so the native's arguments start at 3; they
// are the script's arguments from 1 then, and from 2 with NS.NAME(...).
int MethodCall(lua_State* L) {
  if (!lua_rawequal(L, 1, lua_upvalueindex(kMethodsUpvalue))) luaL_typerror(L, 1, "method");
  CheckCallGate(L, lua_upvalueindex(kGateUpvalue));
  int top = lua_gettop(L);
  int depth = static_cast<int>(lua_objlen(L, 1));
  lua_rawgeti(L, 1, depth);
  auto* method = static_cast<const NativeMethod*>(ToRecord(L, -1));
  lua_pop(L, 1);
  if (depth == 0 || method == nullptr) return luaL_error(L, "no native is pending: look the native up again before calling it");
  lua_pushnil(L);
  lua_rawseti(L, 1, depth);
  if (method->hash == 0) {
    const char* space = "?";
    const char* name = "?";
    FindNativeNames(method, space, name);
    CheckCallable(L, *method, space, name);
  }
  bool methodSyntax = lua_rawequal(L, 2, lua_upvalueindex(kProxyUpvalue)) != 0;
  ArgumentNaming naming{methodSyntax ? 2 : 1, method};
  PushArguments(L, *method, top > 2 ? top - 2 : 0, &naming);
  return PushResult(L, *method);
}

// Pushes the metatable; with a function, its upvalues are the top
// upvalueCount values, which it takes from the stack.
void PushReadOnlyMetatable(lua_State* L, const char* protection, const char* operation, lua_CFunction function,
                           int upvalueCount) {
  if (function != nullptr) lua_pushcclosure(L, function, upvalueCount);
  lua_createtable(L, 0, 3);
  lua_pushstring(L, protection);
  lua_setfield(L, -2, "__metatable");
  lua_pushcfunction(L, ReadOnly);
  lua_setfield(L, -2, "__newindex");
  if (function != nullptr) {
    lua_insert(L, -2);
    lua_setfield(L, -2, operation);
  }
}

}  // namespace

int OpenNamespaceProxies(lua_State* L) {
  lua_createtable(L, 2, 0);  // P
  int proxy = lua_gettop(L);
  lua_newtable(L);  // N
  lua_pushvalue(L, -1);
  lua_rawseti(L, proxy, kNamespacesField);
  lua_newtable(L);  // M
  int methods = lua_gettop(L);
  lua_pushvalue(L, methods);
  lua_rawgeti(L, LUA_REGISTRYINDEX, GetStateRefs(L).gateRef);
  lua_pushvalue(L, proxy);
  PushReadOnlyMetatable(L, "method", "__call", MethodCall, 3);
  lua_setmetatable(L, methods);
  lua_pushvalue(L, -1);
  lua_rawseti(L, proxy, kMethodsField);

  if (luaL_loadbuffer(L, kLookupSource, sizeof kLookupSource - 1, "=native lookups") != 0) lua_error(L);
  lua_pushvalue(L, proxy);
  lua_pushvalue(L, proxy + 2);  // M
  lua_pushvalue(L, proxy + 1);  // N
  lua_pushcfunction(L, FindNamespace);
  lua_pushcfunction(L, FindMethod);
  lua_pushvalue(L, proxy);
  lua_pushcclosure(L, NamespaceIndex, 1);
  lua_call(L, 6, 2);  // globalIndex, namespaceIndex

  PushReadOnlyMetatable(L, "namespace", nullptr, nullptr, 0);
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, proxy);

  lua_createtable(L, 0, 1);
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, LUA_GLOBALSINDEX);

  InstallPendingGuards(L, proxy + 2);
  lua_settop(L, proxy);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}
