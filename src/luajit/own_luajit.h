// The functions that only the plugin's own LuaJIT has. They are found in the
// loaded library at run time, once its build marker has been checked, and
// never imported: an import that a foreign lua51.dll lacks makes Windows
// refuse to load the plugin before any of its code runs, so the player would
// get no word of what is wrong.
#pragma once

#include <string>

#include <lua.hpp>

#include "platform/win32.h"

// Finds every function of the table in library; names the first one missing
// in missing and returns false when one is.
bool FindOwnLuaJitFunctions(HMODULE library, std::string& missing);
// Whether FindOwnLuaJitFunctions has found them all.
bool OwnLuaJitFunctionsFound();

// luaJIT_interrupt of our LuaJIT: requests the interrupt of L's state from
// any thread. Does nothing until the functions were found.
using LuaJitInterruptHandler = void (*)(lua_State* L);
void RequestLuaJitInterrupt(lua_State* L, LuaJitInterruptHandler handler);
