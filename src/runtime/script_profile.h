// Profiling one script for 10 s of game time with LuaJIT's own profiler, at
// 1 ms: which functions and lines its samples fall in, how they split between
// interpreted code, compiled code, C code and the collector, and its frame
// times. The profiler belongs to one state of the process at a time, so the
// other scripts are never sampled; while none is profiled, the runtime's only
// cost is comparing a state with ProfiledState.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <lua.hpp>

class LuaScript;

constexpr std::uint64_t kProfileGameMs = 10000;

// The state under the profiler, or null.
extern lua_State* ProfiledState;

using ProfileNotifier = std::function<void(const std::string& message)>;

enum class ProfileStart { kStarted, kBusy, kNoState, kInUse };

// Starts profiling script; when the profile ends, notify gets the message that
// names its file (or why there is none). kBusy while a profile runs; kInUse
// while a script holds the profiler through jit.profile itself.
ProfileStart StartScriptProfile(LuaScript& script, ProfileNotifier notify);
// The script being profiled, or null.
const LuaScript* ProfiledScript();
// The file name of the script that holds the profiler through jit.profile;
// "" when none does.
std::string ProfilerInUseBy();
// Wraps jit.profile in the script's state L (in package.preload), so that
// the plugin knows when the script holds the profiler itself.
void GuardOwnProfiler(lua_State* L, const LuaScript* script);

// Called as the profiled state is entered: samples taken while it did not run
// are still pending in it, and are dropped here rather than counted.
void DropSamplesFromOutside(lua_State* L);
// One frame of the profiled script took ticks of the precise clock.
void AddProfiledFrame(std::int64_t ticks);
// Once a frame, on the script thread: ends a profile whose time is up.
void UpdateScriptProfile();
// Before the script's state closes: ends its profile without a file. False
// when the state must stay open instead (see KeepProfileThroughShutdown).
bool AbandonScriptProfile(const LuaScript& script);
// At shutdown, on the loader's thread, before the scripts go. On Windows,
// stopping LuaJIT's profiler waits for its timer thread, which cannot end
// while the loader holds its lock: a profile still running is left running,
// its state open and the interpreter's library loaded until the process ends.
// So is a script's own use of it (jit.profile), whose stop then does nothing.
void KeepProfileThroughShutdown();

// Tarvik/Profiles/<script file>.txt, the name escaped as saved data's is.
std::string ProfilePath(const std::string& scriptFile);
