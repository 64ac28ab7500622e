// Compiles a script's file as luaL_loadfile does, but opens it by its UTF-8
// name (platform/file_names.h), so that a file named outside the ANSI code
// page loads on Windows too. The chunk is named "@" and the path.
#pragma once

#include <string>

#include <lua.hpp>

// Leaves the compiled chunk, or the error message, on the stack; returns
// 0, a syntax or memory error code, or LUA_ERRFILE when the file cannot be
// opened or read.
int LoadChunkFile(lua_State* L, const std::string& path);
