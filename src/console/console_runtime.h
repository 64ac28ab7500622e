// The console's whole contact with the script runtime: find a script's
// state by its file name, list the scripts, make a state of its own, and run
// work in a state through the runtime's protected, guarded entry.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lua_script.h"

namespace console_runtime {

// The loaded script of that file name with a state, or null.
LuaScript* FindScript(std::string_view fileName);
std::vector<std::string> ScriptNames();
// A state made as a script's is (native, tarvik, the namespaces), that runs
// no file: the console's own.
std::unique_ptr<LuaScript> MakeOwnState();
// The script whose state L is (or is a thread of), null for none.
LuaScript* ScriptOfState(lua_State* L);

}  // namespace console_runtime
