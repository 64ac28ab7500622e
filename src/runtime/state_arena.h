// One memory arena for the scripts' Lua states: LuaJIT's own allocator, made
// once and shared, so that a state made after another was closed reuses its
// memory instead of mapping and touching fresh pages of an arena of its own.
#pragma once

#include <lua.hpp>

// A new state that allocates from the shared arena (made with the first
// state), or a state of its own when the arena cannot be made; null when out
// of memory. States are made and closed on one thread at a time, as the
// script thread and, after it, the unloading thread do.
lua_State* NewScriptState();
// Closes a state made by NewScriptState; the arena goes with the last one.
// beforeFree, when given, is called once no more code of the state can run
// (its finalizers are done) and before its memory is freed.
void CloseScriptState(lua_State* L, void (*beforeFree)(lua_State*) = nullptr);
