// The one profile session. LuaJIT's profiler marks its state when its timer
// fires (a signal on Linux, a timer thread on Windows) and calls back at the
// next instruction that state runs, with the VM's state at the time it fired.
// A mark made while the script was not running waits for its next entry;
// those are drained by an empty function run first and dropped.
#include "runtime/script_profile.h"

#include <luajit.h>

#include <new>

#include "core/file_replace.h"
#include "core/logging.h"
#include "core/precise_clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"
#include "runtime/lua_script.h"
#include "runtime/profile_report.h"
#include "runtime/saved_data.h"
#include "runtime/script_threads.h"

lua_State* ProfiledState = nullptr;

namespace {

// Line granularity (also in compiled code), one sample per millisecond.
const char kProfilerMode[] = "li1";

struct Session {
  LuaScript* script = nullptr;
  std::uint64_t startedAt = 0;
  ProfileNotifier notify;
  ProfileSamples samples;
  int drainRef = LUA_NOREF;
  bool draining = false;
  bool keptThroughShutdown = false;
};

Session* Current = nullptr;

// The script that started LuaJIT's profiler itself (jit.profile), or null.
// The profiler serves one state of the process at a time: while a script
// holds it, a profile of another would get no sample.
const LuaScript* OwnProfilerScript = nullptr;
// Set at shutdown on Windows when a script holds it: see KeepProfileThroughShutdown.
bool OwnProfilerKept = false;

// ---- a script's own jit.profile ----

// The wrappers' upvalues: LuaJIT's own function, then the script. Scripts
// cannot replace a C function's upvalues (see debug_library).
enum { kOriginalUpvalue = 1, kScriptUpvalue, kWrapperUpvalues = kScriptUpvalue };

const LuaScript* ScriptOfWrapper(lua_State* L) {
  return static_cast<const LuaScript*>(lua_touserdata(L, lua_upvalueindex(kScriptUpvalue)));
}

// Calls the wrapped function with the wrapper's arguments.
void CallOriginal(lua_State* L, int results) {
  lua_pushvalue(L, lua_upvalueindex(kOriginalUpvalue));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, results);
}

// jit.profile.start(mode, callback). LuaJIT's start does nothing while
// another state holds the profiler, and takes it over from its own state.
int own_profile_start(lua_State* L) {
  const LuaScript* script = ScriptOfWrapper(L);
  bool takes = (ProfiledState == nullptr || ProfiledState == script->State()) &&
               (OwnProfilerScript == nullptr || OwnProfilerScript == script);
  CallOriginal(L, 0);
  if (takes) OwnProfilerScript = script;
  return 0;
}

int own_profile_stop(lua_State* L) {
  const LuaScript* script = ScriptOfWrapper(L);
  // Stopping would wait for the timer thread, which cannot end while the
  // loader holds its lock; the process is ending anyway.
  if (OwnProfilerKept && OwnProfilerScript == script) return 0;
  CallOriginal(L, 0);
  if (OwnProfilerScript == script) OwnProfilerScript = nullptr;
  return 0;
}

void WrapField(lua_State* L, const char* name, lua_CFunction wrapper) {
  lua_getfield(L, -1, name);
  lua_pushvalue(L, lua_upvalueindex(kScriptUpvalue));
  lua_pushcclosure(L, wrapper, kWrapperUpvalues);
  lua_setfield(L, -2, name);
}

// package.preload["jit.profile"]: LuaJIT's module with start and stop wrapped.
int open_own_profile(lua_State* L) {
  CallOriginal(L, 1);
  if (!lua_istable(L, -1)) return 1;
  WrapField(L, "start", own_profile_start);
  WrapField(L, "stop", own_profile_stop);
  return 1;
}


int MakeDrain(lua_State* L) {
  if (luaL_loadbuffer(L, "", 0, "=(profile drain)") != 0) return lua_error(L);
  Current->drainRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// Runs inside the profiled state, at an instruction of the function on top of
// its stack: reads that function's place and takes nothing from the state.
void OnSamples(void*, lua_State* L, int samples, int vmstate) {
  Session* session = Current;
  if (session == nullptr || session->draining || samples <= 0) return;
  lua_Debug ar;
  if (lua_getstack(L, 0, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0) return;
  try {
    std::string function = std::string(ar.short_src) + ":" + std::to_string(ar.linedefined);
    session->samples.Add(function, ar.currentline, static_cast<char>(vmstate), static_cast<std::uint64_t>(samples));
  } catch (...) {
    // A sample lost for want of memory leaves the rest of the profile sound.
  }
}

void Stop(Session& session) {
  lua_State* L = ProfiledState;
  ProfiledState = nullptr;
  // A script that took the profiler over for itself keeps it.
  if (OwnProfilerScript == nullptr || OwnProfilerScript->State() != L) luaJIT_profile_stop(L);
  if (session.drainRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, session.drainRef);
}

std::string WriteProfile(Session& session) {
  std::string file = session.script->GetFileName();
  if (OwnProfilerScript != nullptr) {
    // Its samples went to the script's own profile from then on.
    std::string user = OwnProfilerScript->GetFileName();
    LOG(WARNING) << "The profile of " << file << " is not written: the profiler is in use by " << user;
    return "No profile of " + file + ": the profiler is in use by " + user;
  }
  std::string path = ProfilePath(file);
  double seconds = static_cast<double>(GameTicks() - session.startedAt) / 1000.0;
  platform::CreateFolder(paths::kProfilesDir);
  if (!WriteFileWhole(path, FormatProfile(session.samples, file, seconds))) {
    LOG(ERROR) << "The profile of " << file << " could not be written to " << path;
    return "Failed to write the profile " + path;
  }
  LOG(INFO) << "The profile of " << file << " is written to " << path;
  return "Profile written to " + path;
}

}  // namespace

void GuardOwnProfiler(lua_State* L, const LuaScript* script) {
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "preload");
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "jit.profile");
      if (lua_isfunction(L, -1)) {
        lua_pushlightuserdata(L, const_cast<LuaScript*>(script));
        lua_pushcclosure(L, open_own_profile, kWrapperUpvalues);
        lua_setfield(L, -2, "jit.profile");
      } else {
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

std::string ProfilerInUseBy() {
  return OwnProfilerScript != nullptr ? OwnProfilerScript->GetFileName() : std::string();
}

ProfileStart StartScriptProfile(LuaScript& script, ProfileNotifier notify) {
  if (Current != nullptr) return ProfileStart::kBusy;
  if (OwnProfilerScript != nullptr) return ProfileStart::kInUse;
  lua_State* L = script.State();
  if (L == nullptr) return ProfileStart::kNoState;
  Current = new (std::nothrow) Session;
  if (Current == nullptr) return ProfileStart::kNoState;
  Current->script = &script;
  Current->startedAt = GameTicks();
  Current->notify = std::move(notify);
  // A script whose own code (a hook) fails or hangs here is stopped and
  // disabled as in any step; its profile still runs, empty.
  script.RunForProfiler(MakeDrain);
  ProfiledState = L;
  luaJIT_profile_start(L, kProfilerMode, OnSamples, nullptr);
  LOG(INFO) << "Profiling " << script.GetFileName() << " for " << kProfileGameMs / 1000 << " s";
  return ProfileStart::kStarted;
}

const LuaScript* ProfiledScript() { return Current != nullptr ? Current->script : nullptr; }

void DropSamplesFromOutside(lua_State* L) {
  Session* session = Current;
  if (session == nullptr || session->drainRef == LUA_NOREF || !lua_checkstack(L, 1)) return;
  session->draining = true;
  lua_rawgeti(L, LUA_REGISTRYINDEX, session->drainRef);
  if (lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
  session->draining = false;
}

void AddProfiledFrame(std::int64_t ticks) {
  if (Current != nullptr) Current->samples.AddFrame(PreciseTicksToMs(ticks));
}

void UpdateScriptProfile() {
  Session* session = Current;
  if (session == nullptr || GameTicks() - session->startedAt < kProfileGameMs) return;
  Stop(*session);
  std::string message;
  try {
    message = WriteProfile(*session);
  } catch (...) {
    message = "Failed to write the profile: not enough memory";
  }
  ProfileNotifier notify = std::move(session->notify);
  delete session;
  Current = nullptr;
  try {
    if (notify) notify(message);
  } catch (...) {
    LOG(ERROR) << "The profile's notification failed: " << message;
  }
}

bool AbandonScriptProfile(const LuaScript& script) {
  if (OwnProfilerScript == &script) {
    if (OwnProfilerKept) {
      LOG(INFO) << script.GetFileName() << " keeps LuaJIT's profiler running: the game is closing";
      return false;
    }
    // Closing the state ends its own use of the profiler.
    OwnProfilerScript = nullptr;
  }
  Session* session = Current;
  if (session == nullptr || session->script != &script) return true;
  if (session->keptThroughShutdown) {
    // The state runs no more code, so the profiler never calls back into it.
    LOG(INFO) << "Profiling " << script.GetFileName() << " ended without a profile: the game is closing";
    ProfiledState = nullptr;
    return false;
  }
  Stop(*session);
  LOG(INFO) << "Profiling " << script.GetFileName() << " ended without a profile: the script was unloaded";
  delete session;
  Current = nullptr;
  return true;
}

void KeepProfileThroughShutdown() {
#if defined(_WIN32)
  if (Current == nullptr && OwnProfilerScript == nullptr) return;
  HMODULE library = nullptr;
  DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN;
  if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&luaJIT_profile_start), &library)) return;
  if (Current != nullptr) Current->keptThroughShutdown = true;
  // A script's own use of the profiler is kept the same way.
  OwnProfilerKept = OwnProfilerScript != nullptr;
#endif
}

std::string ProfilePath(const std::string& scriptFile) {
  return paths::kProfilesDir + EscapedScriptFileName(scriptFile) + ".txt";
}
