// The Lua state and test records behind the native bridge's unit tests.
#include "native_lua.h"

#include "host/host.h"
#include "natives/module_native.h"
#include "natives/native_state.h"

namespace {

// Runs under lua_cpcall, so an error raised by luaL_openlibs or OpenNative comes back as a status
// instead of reaching Lua's panic function. The string passed to OpenNative is the module name, as
// require passes it to a loader.
int OpenForTest(lua_State* L) {
  luaL_openlibs(L);
  lua_pushcfunction(L, OpenNative);
  lua_pushliteral(L, "native");
  lua_call(L, 1, 1);
  lua_setglobal(L, "native");
  return 0;
}

}  // namespace

NativeLua::NativeLua() : L(luaL_newstate()) {
  host::AllowNativesFromCurrentThread();
  if (lua_cpcall(L, OpenForTest, nullptr) != 0) lua_pop(L, 1);
}

NativeLua::~NativeLua() {
  // Needs the open state, so it comes before lua_close.
  RemoveStateRefs(L);
  lua_close(L);
}

std::string NativeLua::Eval(const std::string& code) {
  int base = lua_gettop(L);
  // A failed load and a failed run each leave one message on top of the stack, so one branch
  // serves both.
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_settop(L, base);
    return message;
  }
  std::string joined;
  for (int i = base + 1; i <= lua_gettop(L); ++i) {
    // The global tostring gives nil and handle objects a text too; lua_tostring alone gives null
    // for them.
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (!joined.empty()) joined += ", ";
    joined += lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_settop(L, base);
  return joined;
}

NativeMethod& AddNative(const std::string& space, const std::string& name, std::uint64_t hash,
                        const std::string& returns, std::initializer_list<const char*> params) {
  NativeMethod& method = NativeDB.namespaces[space][name];
  // Clears a replaced record, or the new parameters would be appended to its old ones.
  method = NativeMethod{};
  method.hash = hash;
  ParsedType parsed = ParseTypeString(returns);
  method.returns = parsed.type;
  method.returnsPointer = parsed.isPointer;
  for (const char* text : params) {
    if (std::string(text).empty()) {
      method.variadic = true;
      break;
    }
    ParsedType type = ParseTypeString(text);
    method.params.push_back(NativeParam{type.type, "p" + std::to_string(method.params.size()), type.isPointer});
  }
  // Comes last, when the return type and the parameters are filled in.
  PlanCommonCalls(method);
  return method;
}

std::vector<std::vector<std::uint64_t>> CallSlots() {
  std::vector<std::vector<std::uint64_t>> slots;
  for (const host::NativeCall& call : host::Calls()) slots.push_back(call.slots);
  return slots;
}

std::vector<std::uint64_t> CallHashes() {
  std::vector<std::uint64_t> hashes;
  for (const host::NativeCall& call : host::Calls()) hashes.push_back(call.hash);
  return hashes;
}
