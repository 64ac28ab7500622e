// A script's threads resumed straight through LuaJIT's structures, inline:
// the coroutine pushed as a value, its status and stack top read, and its
// stack emptied after a yield. Each does what the API call of the same name
// does in the case that it handles, and leaves the rest to the API. The layout comes from
// the headers of the LuaJIT that the plugin is built with, so it cannot
// differ from the library's.
#pragma once

#include <lua.hpp>

#include "luajit/private_headers.h"

// lua_pushthread of another state: the coroutine pushed onto L, when L's
// stack has room. False, with nothing pushed, otherwise.
inline bool PushThreadInPlace(lua_State* L, lua_State* thread) {
  TValue* top = L->top;
  if (top + 1 >= tvref(L->maxstack)) return false;
  setthreadV(L, top, thread);
  L->top = top + 1;
  return true;
}

// lua_pop(L, 1) of a value that L's own code pushed.
inline void PopInPlace(lua_State* L) { --L->top; }

// lua_status.
inline int ThreadStatus(const lua_State* thread) { return thread->status; }

// lua_gettop.
inline int ThreadTop(const lua_State* thread) { return static_cast<int>(thread->top - thread->base); }

// lua_settop(thread, 0): the stack's values dropped, nothing to grow.
inline void EmptyThreadStack(lua_State* thread) { thread->top = thread->base; }

