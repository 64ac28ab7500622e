// The Lua module tarvik: threads with wait, events between scripts and
// exported functions.
#pragma once

#include <string_view>

#include <lua.hpp>

class LuaScript;

// Registry key under which a script's state holds its LuaScript (a light
// userdata), set before the modules open.
extern const char kScriptOfStateKey;

// How tarvik.call finds a script by its file name; the registry's owner sets
// it. Without one, no script is found.
using ScriptFinder = LuaScript* (*)(std::string_view fileName);
extern ScriptFinder FindScriptToCall;

// To be called whenever what a file name or an export name leads to may have
// changed: a script registered, unloaded or destroyed, an export set or
// cleared. tarvik.call keeps what it found for a pair of names until then.
void ForgetCallTargets();

// Pushes the state's NativeObject metatable and handle cache (nil for each
// that the state lacks): what packing and unpacking objects needs.
void PushObjectBridge(lua_State* L);

int OpenTarvik(lua_State* L);
