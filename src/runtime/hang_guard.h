// The hang guard: a watchdog thread that stops a script's step (its chunk, a
// callback, a collection) once it has run longer than script_time_limit_ms,
// by setting a count hook that raises a Lua error until the step returns.
#pragma once

#include <cstdint>

#include <lua.hpp>

// Starts the watchdog with the limit in milliseconds; 0 or less leaves the
// guard off. Does nothing while a watchdog runs.
void StartHangGuard(std::int32_t limitMs);
// Ends the watchdog; every later step runs unguarded.
void StopHangGuard();
// At process exit, where the system has already ended the watchdog's thread:
// the guard is off from here on and takes no lock again.
void AbandonHangGuard();

// The script side, around each protected call into a state: atomics only, so
// that the per-frame path takes no lock. startTicks is the performance
// counter's value when the step started.
void HangGuardEnter(lua_State* L, std::int64_t startTicks);
// The running step goes on in another state (a call of another script's
// export) or comes back: the watchdog watches L from now on, with the step's
// time so far. nesting (0 for the step's own state) tells the levels apart.
void HangGuardMoveStep(lua_State* L, int nesting);
// The step has returned: a hook the watchdog set removes itself at the
// state's next instruction, and the watchdog sets no other.
void HangGuardLeave();
// Before L is closed: the watchdog forgets it, waiting if it is at work on it.
void HangGuardForget(lua_State* L);
