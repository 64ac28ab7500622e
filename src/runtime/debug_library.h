// The debug library as scripts get it: debug.setupvalue leaves C functions'
// upvalues alone, as Lua 5.1's own does, since the plugin's C functions
// trust theirs (their script, their metatables) without looking; and
// debug.sethook gives way to the hang guard's hook at process exit.
#pragma once

#include <lua.hpp>

// Replaces debug.setupvalue and debug.sethook in L's debug table, when there is one.
void LimitDebugLibrary(lua_State* L);
