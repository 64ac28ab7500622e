// The debug library as scripts get it: debug.setupvalue leaves C functions'
// upvalues alone, as Lua 5.1's own does, since the plugin's C functions
// trust theirs (their script, their metatables) without looking.
#pragma once

#include <lua.hpp>

// Replaces debug.setupvalue in L's debug table, when there is one.
void LimitDebugLibrary(lua_State* L);
