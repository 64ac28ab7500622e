// The guards that keep pending natives with the coroutine and the protected
// call that looked them up. Each NS:NAME lookup pushes its native on the
// method stack M and the call pops it; a coroutine that yields inside an
// argument list, or an error inside one, would otherwise leave its native
// for another call to take. The guards are Lua functions: resume and the
// protected calls are not on the native call path, which stays as it is.
#include "natives/pending_natives.h"

#include "natives/native_state.h"

namespace {

// take() moves the pending natives out of M (nil when there are none), put()
// brings a taken list back into the empty M. A suspended coroutine keeps its
// list in saved until it is resumed; a dead one loses it.
const char kGuardSource[] = R"lua(
local M, coroutine, pcall, xpcall, error, setmetatable, type = ...
local rawset, create, resume, status, wrap = rawset, coroutine.create, coroutine.resume, coroutine.status, coroutine.wrap
local saved = setmetatable({}, {__mode = "k"})

local function take()
  local n = #M
  if n == 0 then return nil end
  local list = {}
  for i = n, 1, -1 do
    list[i] = M[i]
    rawset(M, i, nil)
  end
  return list
end

local function put(list)
  if list == nil then return end
  for i = 1, #list do rawset(M, i, list[i]) end
end

local function finish(co, outer, ...)
  local inner = take()
  if status(co) == "suspended" then saved[co] = inner end
  put(outer)
  return ...
end

local function guardedResume(co, ...)
  if type(co) ~= "thread" then
    local raised = resume(co, ...)
    return raised
  end
  local outer = take()
  local inner = saved[co]
  if inner ~= nil then saved[co] = nil end
  put(inner)
  return finish(co, outer, resume(co, ...))
end

local function unwrapResults(ok, ...)
  if ok then return ... end
  error((...), 0)
end

local function guardedWrap(f)
  if type(f) ~= "function" then
    local raised = wrap(f)
    return raised
  end
  local co = create(f)
  return function(...)
    return unwrapResults(guardedResume(co, ...))
  end
end

local function cutBack(depth, ok, ...)
  if not ok then
    for i = #M, depth + 1, -1 do rawset(M, i, nil) end
  end
  return ok, ...
end

local function guardedPcall(f, ...)
  return cutBack(#M, pcall(f, ...))
end

local function guardedXpcall(f, handler, ...)
  return cutBack(#M, xpcall(f, handler, ...))
end

coroutine.resume = guardedResume
coroutine.wrap = guardedWrap
return guardedPcall, guardedXpcall
)lua";

}  // namespace

void InstallPendingGuards(lua_State* L, int methods) {
  lua_getglobal(L, "coroutine");
  lua_getglobal(L, "pcall");
  lua_getglobal(L, "xpcall");
  bool complete = lua_istable(L, -3) && lua_isfunction(L, -2) && lua_isfunction(L, -1);
  lua_pop(L, 3);
  // A state without the base and coroutine libraries has nothing to guard.
  if (!complete) return;
  if (luaL_loadbuffer(L, kGuardSource, sizeof kGuardSource - 1, "=native guards") != 0) lua_error(L);
  lua_pushvalue(L, methods);
  lua_getglobal(L, "coroutine");
  lua_getglobal(L, "pcall");
  lua_getglobal(L, "xpcall");
  lua_getglobal(L, "error");
  lua_getglobal(L, "setmetatable");
  lua_getglobal(L, "type");
  lua_call(L, 7, 2);
  lua_setglobal(L, "xpcall");
  lua_setglobal(L, "pcall");
}

void ClearPendingNatives(lua_State* L) {
  auto found = NativeStates.find(L);
  if (found == NativeStates.end()) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, found->second.proxyRef);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_rawgeti(L, -1, 1);  // M
  if (lua_istable(L, -1)) {
    // Entries are cleared from the top, so no slot is ever added.
    for (auto depth = static_cast<int>(lua_objlen(L, -1)); depth > 0; --depth) {
      lua_pushnil(L);
      lua_rawseti(L, -2, depth);
    }
  }
  lua_pop(L, 2);
}
