// The Lua module native: calling natives by name, describing them, making
// buffers and vectors, and enumerating the world's pools.
#pragma once

#include <lua.hpp>

// The module opener: sets up the state's proxies, globals lookup and object
// machinery, and returns the module table.
int OpenNative(lua_State* L);
