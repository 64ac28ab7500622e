// The runtime side of the console, over the script registry.
#include "console/console_runtime.h"

#include "runtime/module_tarvik.h"
#include "runtime/script_registry.h"

namespace console_runtime {

namespace {
// Not a file: the name under which the console's own state shows in records.
constexpr const char kOwnStateName[] = "console";
}  // namespace

LuaScript* FindScript(std::string_view fileName) {
  LuaScript* script = ::FindScript(fileName);
  return script != nullptr && script->State() != nullptr ? script : nullptr;
}

std::vector<std::string> ScriptNames() {
  std::vector<std::string> names;
  for (const auto& entry : Scripts) names.push_back(entry.first);
  return names;
}

std::unique_ptr<LuaScript> MakeOwnState() { return std::make_unique<LuaScript>(kOwnStateName); }

LuaScript* ScriptOfState(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kScriptOfStateKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* script = static_cast<LuaScript*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return script;
}

}  // namespace console_runtime
