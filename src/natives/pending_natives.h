// Pending natives (looked up, their call not yet made) belong to the thread
// and the protected call that looked them up: the state's one stack of them
// is swapped per coroutine on resume, cut back when a protected call fails,
// and emptied when a callback ends.
#pragma once

#include <lua.hpp>

// Replaces coroutine.resume, coroutine.wrap, pcall and xpcall with versions
// that keep the pending natives of each coroutine and protected call apart.
// methods is the stack index of the method table M.
void InstallPendingGuards(lua_State* L, int methods);

// Forgets the pending natives of the state's running callback. Raises no
// error and allocates nothing, so it may run outside a protected call.
void ClearPendingNatives(lua_State* L);
