// The hang guard: a watchdog thread that stops a script's step (its chunk, a
// callback, a collection) once it has run longer than script_time_limit_ms,
// by interrupting the step's state so that it raises a Lua error until the
// step returns.
#pragma once

#include <cstdint>

#include <lua.hpp>

// What a step is, for the record of a step that cannot be stopped: the
// state it runs in, the script's path and what it runs ("OnTick"). The
// script owns it and keeps it unchanged while it has a state.
struct GuardedStep {
  lua_State* L;
  const char* path;
  const char* name;
};

// Starts the watchdog with the limit in milliseconds; 0 or less leaves the
// guard off. Does nothing while a watchdog runs.
void StartHangGuard(std::int32_t limitMs);
// Ends the watchdog; every later step runs unguarded.
void StopHangGuard();
// At process exit, where the system has already ended the watchdog's thread:
// no lock is taken again, and every later step watches its own time from a
// count hook of its state, on the thread that runs it.
void AbandonHangGuard();

// The script side, around each protected call into a state: atomics only, so
// that the per-frame path takes no lock. startTicks is the performance
// counter's value when the step started.
void HangGuardEnter(const GuardedStep* step, std::int64_t startTicks);
// The running step goes on in another state (a call of another script's
// export) or comes back: the watchdog watches that step from now on, with the
// running step's time so far; nesting (0 for the step's own state) tells the
// levels apart. A step that was interrupted raises in the level it moves
// to as well. Returns the step watched before, to come back to.
const GuardedStep* HangGuardMoveStep(const GuardedStep* step, int nesting);
// The step has returned. True when the guard stopped it: whatever error came
// out of it, the script ran too long.
bool HangGuardLeave();
// Before the state's memory is freed (after its close, which is a step of
// its own): the watchdog forgets it, waiting if it is at work on it.
void HangGuardForget(lua_State* L);

// The error a stopped step raises, "script ran longer than N ms".
const char* HangGuardMessage();
