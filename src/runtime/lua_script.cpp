// LuaScript: a script's Lua state, its callback table and its error policy;
// and log_print, the print that writes to the log. Every step from here into
// a state (loading, callback lookup and call, reference, collection) runs
// inside one protected call, so whatever the script does is its own error.
#include "runtime/lua_script.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/display_text.h"
#include "core/file_read.h"
#include "core/logging.h"
#include "core/precise_clock.h"
#include "runtime/debug_library.h"
#include "runtime/hang_guard.h"
#include "runtime/script_error_notices.h"
#include "libs/misc.h"
#include "luajit/lua_internals.h"
#include "runtime/export_call_stack.h"
#include "luajit/threads_in_place.h"
#include "natives/module_native.h"
#include "natives/native_state.h"
#include "platform/native_modules.h"
#include "platform/paths.h"
#include "runtime/module_tarvik.h"
#include "runtime/script_encoding.h"
#include "runtime/native_module_loader.h"
#include "runtime/script_profile.h"
#include "runtime/script_values.h"
#include "runtime/state_arena.h"

int DebuggedScripts = 0;
void (*DebuggedScriptGone)(LuaScript* script) = nullptr;
void (*DebuggedScriptOutput)(lua_State* L, const char* text, bool error) = nullptr;
bool (*DebuggedScriptFailed)(lua_State* L, lua_State* coroutine) = nullptr;

const ModuleOpener ModuleOpeners[] = {
    {"native", OpenNative},
    {"misc", OpenMisc},
    {"tarvik", OpenTarvik},
    {nullptr, nullptr},
};

namespace {

bool SetText(std::string& target, lua_State* L, int index);

int NoExit(lua_State* L) { return luaL_error(L, "os.exit is not available to scripts"); }

// Room in the global table for what the set-up puts there: the standard
// libraries' 41 names, native, misc and the 172 key constants. Made at this
// size before anything is in it, the table is not rehashed twice on the way.
constexpr int kGlobalsRoom = 256;

// The collector starts a cycle when a script's heap reaches two and a half
// times what the last cycle left (Lua's default is twice). A cycle's work
// follows what is live, so the longer pause takes a third of that work off
// every short-lived object a script makes, vector results above all, for a
// heap between cycles at most a quarter larger. At three times, objects got
// cheaper still, but the weak handle cache grew so much between cycles that
// new handles cost a seventh more. Scripts may set their own pause.
constexpr int kCollectorPause = 250;

// Gives the state a global table with room for the set-up's names, while
// the first one is still empty. It becomes the environment of the running
// set-up function too, so that every function made from here on has it as
// its environment, as in any fresh state; the first table is then garbage.
void PresizeGlobals(lua_State* L) {
  lua_createtable(L, 0, kGlobalsRoom);
  lua_pushvalue(L, -1);
  lua_replace(L, LUA_GLOBALSINDEX);
  lua_replace(L, LUA_ENVIRONINDEX);
}

// Opens the modules and sets the search paths and print.
void OpenEnvironment(lua_State* L) {
  PresizeGlobals(L);
  luaL_openlibs(L);
  // Ending the process would skip every other script's OnStop and the settings.
  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, NoExit);
    lua_setfield(L, -2, "exit");
  }
  lua_pop(L, 1);
  LimitDebugLibrary(L);
  for (const ModuleOpener* opener = ModuleOpeners; opener->name != nullptr; ++opener) {
    lua_pushcclosure(L, opener->open, 0);
    lua_pushstring(L, opener->name);
    lua_call(L, 1, 1);
    lua_setglobal(L, opener->name);
  }
  lua_getglobal(L, "package");
  if (!lua_isnil(L, -1)) {
    lua_pushstring(L, paths::kLuaPath);
    lua_setfield(L, -2, "path");
    lua_pushstring(L, paths::kLuaCPath);
    lua_setfield(L, -2, "cpath");
    InstallNativeModuleLoaders(L);
  }
  lua_pop(L, 1);
  lua_pushcclosure(L, log_print, 0);
  lua_setglobal(L, "print");
}

const char* const kCallbackNames[] = {"OnLoad", "OnTick", "OnStop"};
// The callbacks', then the other steps' names, in the order of StepKind.
const char* const kStepNames[] = {"OnLoad",          "OnTick",          "OnStop",           "the file",
                                  "a collection",    "the callback lookup", "a thread",     "an event handler",
                                  "an export",       "a console line",  "the close of its state",
                                  "the profiler's start"};

// Registry key of the table that carries the stack's bottom slots out of the
// set-up; the constructor takes them and clears the key.
const char kSlotsKey = 0;

// Looks a callback up by ordinary indexing and calls it: (table, name) ->
// nothing. In Lua, so that LuaJIT compiles the per-frame path; it keeps its
// own type, whatever the script does to the global one.
const char kCallbackRunner[] =
    "local type = type\n"
    "return function(callbacks, name)\n"
    "  local callback = callbacks[name]\n"
    "  if type(callback) == 'function' then return callback() end\n"
    "end\n";

// Native modules in Libs/C look the interpreter's functions up by name.
void ShareInterpreterWithNativeModules() {
  static const bool shared = platform::ExportSymbolsOf(reinterpret_cast<const void*>(&lua_pushnumber));
  (void)shared;
}

// A number error value as the interpreter writes it, without the allocation
// that lua_tostring would make outside a protected call.
const char* NumberText(lua_Number number, char* buffer, size_t size) {
  std::snprintf(buffer, size, "%.14g", number);
  return buffer;
}

// The text of the error value on top of the stack; allocates nothing in the
// state. Values that are neither strings nor numbers are described by type.
const char* ErrorValueText(lua_State* L, char* buffer, size_t size) {
  switch (lua_type(L, -1)) {
    case LUA_TSTRING: return lua_tostring(L, -1);
    case LUA_TNUMBER: return NumberText(lua_tonumber(L, -1), buffer, size);
    default:
      std::snprintf(buffer, size, "(error object is a %s value)", luaL_typename(L, -1));
      return buffer;
  }
}

}  // namespace

// Set-up runs protected too, so that running out of memory while a state is
// set up cannot end the process: (script) -> nothing.
int LuaScript::SetUpState(lua_State* L) {
  auto* script = static_cast<LuaScript*>(lua_touserdata(L, 1));
  // The module tarvik finds its script here.
  lua_pushlightuserdata(L, const_cast<char*>(&kScriptOfStateKey));
  lua_pushlightuserdata(L, script);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // The table of calls is made by the first export (PushCallsTable), in a
  // registry slot taken now, so that its reference is among the registry's
  // first, which the registry's growth moves into its array part, the
  // quickest for an export call to read.
  lua_pushboolean(L, 0);
  script->tasks.callsRef = luaL_ref(L, LUA_REGISTRYINDEX);
  OpenEnvironment(L);
  GuardOwnProfiler(L, script);
  // The values of the stack's bottom slots, made here once so that entering
  // the state allocates nothing outside a protected call; the table slot
  // stays empty.
  lua_pushlightuserdata(L, const_cast<char*>(&kSlotsKey));
  lua_createtable(L, kSlotCount, 0);
  lua_pushlightuserdata(L, script);
  lua_pushcclosure(L, KeepTraceback, 1);
  lua_rawseti(L, -2, kHandlerSlot);
  for (int callback = 0; callback < kCallbackCount; ++callback) {
    lua_pushstring(L, kCallbackNames[callback]);
    lua_rawseti(L, -2, kFirstNameSlot + callback);
  }
  lua_pushlightuserdata(L, script);
  lua_pushcclosure(L, RunStep, 1);
  lua_rawseti(L, -2, kStepSlot);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 0;
}

int LuaScript::RunStep(lua_State* L) {
  auto* script = static_cast<LuaScript*>(lua_touserdata(L, lua_upvalueindex(1)));
  return (script->*(script->step))(L);
}

// The message handler: keeps the traceback at the point of the error and
// passes the error value on unchanged.
int LuaScript::KeepTraceback(lua_State* L) {
  auto* script = static_cast<LuaScript*>(lua_touserdata(L, lua_upvalueindex(1)));
  // A failed thread's traceback is its coroutine's, taken before the error
  // reached this state.
  if (script->tracebackTaken) return 1;
  luaL_traceback(L, L, nullptr, 1);
  try {
    script->traceback = lua_tostring(L, -1);
  } catch (...) {
    script->traceback.clear();
  }
  lua_settop(L, 1);
  return 1;
}

// Only pushes of values the registry holds come before the protected call:
// they allocate nothing, so no collection and no finalizer runs outside it.
bool LuaScript::CallProtected(int argCount, int kind, std::int64_t* clock) {
  if (DebuggedScripts != 0 && debug.debugged && kind < kCallbackCount && kind != kOnStop) {
    return CallInCoroutine(argCount, kind, clock);
  }
  traceback.clear();
  tracebackTaken = false;
  std::int64_t started = clock != nullptr ? *clock : PreciseTicks();
  HangGuardEnter(&guardedSteps[kind], started);
  // The drain runs code of the state (a script's own hook, say): watched
  // too, and left out once the script failed, so that a hook that loops
  // there fails it once.
  if (L == ProfiledState && !hasError) DropSamplesFromOutside(L);
  bool ok = lua_pcall(L, argCount, 0, kHandlerSlot) == 0;
  // A stopped step may come out with another error, raised by a library
  // that caught the guard's: the guard's is the one that counts.
  stoppedByGuard = HangGuardLeave() && !ok;
  std::int64_t ended = PreciseTicks();
  lastCallTicks = ended - started;
  if (clock != nullptr) *clock = ended;
  return ok;
}

bool LuaScript::Enter(Step work, int kind, std::int64_t* clock) {
  step = work;
  lua_pushvalue(L, kStepSlot);
  return CallProtected(0, kind, clock);
}

bool LuaScript::RunForProfiler(lua_CFunction work) {
  if (L == nullptr) return false;
  profilerWork = work;
  if (Enter(&LuaScript::RunProfilerWork, kProfilerStep)) return true;
  Fail();
  return false;
}

int LuaScript::RunProfilerWork(lua_State* L) { return profilerWork(L); }

// The file is read the way the settings are: something other than a regular
// file (a FIFO, which opening would wait on for good) is refused by name
// before it is opened, and nothing here throws into the caller.
void LuaScript::ReadSource() {
  chunkSource.clear();
  readProblem.clear();
  readOutOfMemory = false;
  try {
    FileContent content = ReadWholeFile(path);
    if (content.outcome == FileReadOutcome::kRead && IsUtf16Text(content.text)) {
      readProblem = path + " is saved as UTF-16: save it as UTF-8";
    } else if (content.outcome == FileReadOutcome::kRead) {
      chunkSource = std::move(content.text);
    } else {
      readProblem = DescribeUnreadFile(path, content);
    }
  } catch (...) {
    chunkSource.clear();
    readProblem.clear();
    readOutOfMemory = true;
  }
}

// Releases the old table, runs the file and keeps the table it returns.
int LuaScript::RunChunk(lua_State* L) {
  ClearTasks(L);
  if (tableRef != kNoTable) {
    luaL_unref(L, LUA_REGISTRYINDEX, tableRef);
    tableRef = kNoTable;
  }
  if (readOutOfMemory) return luaL_error(L, "%s cannot be read: not enough memory", path.c_str());
  if (!readProblem.empty()) {
    lua_pushlstring(L, readProblem.data(), readProblem.size());
    return lua_error(L);
  }
  if (luaL_loadbuffer(L, chunkSource.data(), chunkSource.size(), chunkName.c_str()) != 0) return lua_error(L);
  chunkCompiled = true;
  lua_call(L, 0, 1);
  if (lua_istable(L, -1)) tableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// The callback runner, made when a callback table with a metatable first
// needs it.
int LuaScript::MakeCallbackRunner(lua_State* L) {
  if (luaL_loadbuffer(L, kCallbackRunner, sizeof kCallbackRunner - 1, "=(callback lookup)") != 0) return lua_error(L);
  lua_call(L, 0, 1);
  callbackRunnerRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

// Finalizers run here, and their errors are the script's.
int LuaScript::CollectGarbage(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

LuaScript::LuaScript(const std::string& path)
    : L(NewScriptState()), path(path), logPath(display_text::EscapeControls(path)), chunkName("@" + path) {
  if (L == nullptr) return;
  for (int kind = 0; kind < kStepKindCount; ++kind) guardedSteps[kind] = {L, this->path.c_str(), kStepNames[kind]};
  ShareInterpreterWithNativeModules();
  // Nearly everything the set-up makes stays: collecting while it runs would
  // only walk the new objects again and again. The collector then starts as
  // after a finished cycle (LuaJIT's -1), its next one due at its pause.
  lua_gc(L, LUA_GCSTOP, 0);
  int status = lua_cpcall(L, SetUpState, this);
  lua_gc(L, LUA_GCSETPAUSE, kCollectorPause);
  lua_gc(L, LUA_GCRESTART, -1);
  if (status != 0) {
    LogErrorValue();
    RemoveStateRefs(L);
    HangGuardForget(L);
    CloseScriptState(L);
    L = nullptr;
    tasks.callsTable = nullptr;
    return;
  }
  // None of this allocates: the stack has room, the key's address was pushed
  // in the set-up already (so it needs no new light userdata segment), and
  // clearing a field that exists adds no key. The table lands in slot 1 and
  // leaves it once its values are above it; cleared, it is garbage.
  lua_pushlightuserdata(L, const_cast<char*>(&kSlotsKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  for (int slot = 1; slot <= kSlotCount; ++slot) lua_rawgeti(L, 1, slot);
  lua_remove(L, 1);
  lua_pushlightuserdata(L, const_cast<char*>(&kSlotsKey));
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// What tarvik.call found is forgotten once the script is gone, its OnStop
// having run (where a call may have found it again) too.
LuaScript::~LuaScript() {
  if (DebuggedScriptGone != nullptr) DebuggedScriptGone(this);
  ForgetCallTargets();
  if (L == nullptr) return;
  tasks.closing = true;
  RunCallback(kOnStop);
  bool closeState = AbandonScriptProfile(*this);
  RemoveStateRefs(L);
  if (closeState) CloseState();
  else HangGuardForget(L);
  ForgetCallTargets();
}

void LuaScript::CloseState() {
  HangGuardEnter(&guardedSteps[kCloseStep], PreciseTicks());
  // The watchdog forgets the state after its last finalizer and before its
  // memory goes, so that it never interrupts a freed state.
  CloseScriptState(L, HangGuardForget);
  if (!HangGuardLeave()) return;
  // The state is gone: only its address is named, as in every error record.
  LOG(ERROR) << "lua_State(" << static_cast<const void*>(L) << ") error: " << logPath << ": " << HangGuardMessage();
}

// The slot holds what tableRef holds, so that a released table is not kept.
void LuaScript::KeepTableInSlot() {
  if (tableRef == kNoTable) lua_pushnil(L);
  else lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  lua_replace(L, kTableSlot);
}

bool LuaScript::Load() {
  if (L == nullptr) {
    MarkFailed();
    NoteScriptError(path, "cannot be loaded: no Lua state (out of memory)");
    LOG(ERROR) << logPath << " cannot be loaded: no Lua state (out of memory)";
    return false;
  }
  chunkCompiled = false;
  // A reload starts afresh: what was parked is dropped with the old chunk.
  if (debug.callback != nullptr) DropCallbackCoroutine();
  debug.pendingError = false;
  debug.paused = false;
  debug.pausedIn = nullptr;
  debug.heldEvents.clear();
  ReadSource();
  bool ran = Enter(&LuaScript::RunChunk, kChunkStep);
  // The compiled chunk is all the state needs; the text goes.
  std::string().swap(chunkSource);
  KeepTableInSlot();
  if (!ran) {
    // A file that cannot be read or compiled failed as much as one that
    // raised: no table is left to run. Its error has no traceback worth showing.
    if (!chunkCompiled) traceback.clear();
    Fail();
    return false;
  }
  if (tableRef == kNoTable) {
    MarkFailed();
    NoteScriptError(path, "does not return the table");
    LOG(ERROR) << logPath << " does not return the table";
    return false;
  }
  enabled = true;
  hasError = false;
  if (!RunCallback(kOnLoad)) return false;
  LOG(INFO) << logPath << " loaded";
  return true;
}

void LuaScript::OnTick() {
  std::int64_t clock = PreciseTicks();
  OnTick(clock);
}

void LuaScript::OnTick(std::int64_t& clock) {
  if (!enabled || tableRef == kNoTable || L == nullptr) return;
  if (DebuggedScripts != 0 && debug.debugged) return TickWhileDebugged(clock);
  RunCallback(kOnTick, &clock);
  RunThreadsAndCount(lastCallTicks, clock);
}

void LuaScript::RunThreadsAndCount(std::int64_t ticks, std::int64_t& clock) {
  if (tasks.threads.Count() != 0 && enabled) ticks += RunThreads(clock);
  tickTimes.Add(ticks);
  if (L == ProfiledState) AddProfiledFrame(ticks);
}

// A paused script gets nothing; once continued, its held events come
// first, then the callback it stopped in goes on (in place of this frame's
// OnTick), then its threads.
void LuaScript::TickWhileDebugged(std::int64_t& clock) {
  if (debug.paused) return;
  if (debug.pendingError) return FailAfterPause(clock);
  DeliverHeldEvents();
  if (!enabled || debug.paused) return;
  if (debug.callbackParked) {
    debug.callbackParked = false;
    if (!ResumeCallback(0, kOnTick, &clock)) {
      Fail();
      clock = PreciseTicks();
      return;
    }
  } else {
    RunCallback(kOnTick, &clock);
  }
  if (debug.paused) return;
  RunThreadsAndCount(lastCallTicks, clock);
}

// The error the script was paused on, now as it would have been at once.
void LuaScript::FailAfterPause(std::int64_t& clock) {
  debug.pendingError = false;
  lua_State* coroutine = debug.callback;
  lua_xmove(coroutine, L, 1);
  luaL_traceback(L, coroutine, nullptr, 0);
  tracebackTaken = SetText(traceback, L, -1);
  lua_pop(L, 1);
  DropCallbackCoroutine();
  Fail();
  clock = PreciseTicks();
}

void LuaScript::DeliverHeldEvents() {
  if (debug.heldEvents.empty()) return;
  std::vector<ScriptDebug::HeldEvent> held;
  held.swap(debug.heldEvents);
  debug.heldEventsOverflowed = false;
  for (const ScriptDebug::HeldEvent& event : held) {
    if (!enabled || debug.paused) {
      debug.heldEvents.push_back(event);
      continue;
    }
    if (ListensTo(event.name)) DeliverEvent(event.name, event.values.data(), event.values.size());
  }
}

int LuaScript::MakeCallbackCoroutine(lua_State* L) {
  auto* script = static_cast<LuaScript*>(lua_touserdata(L, 1));
  script->debug.callback = lua_newthread(L);
  script->debug.callbackRef = luaL_ref(L, LUA_REGISTRYINDEX);
  return 0;
}

void LuaScript::DropCallbackCoroutine() {
  debug.pendingError = false;
  if (debug.callbackRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, debug.callbackRef);
  debug.callbackRef = LUA_NOREF;
  debug.callback = nullptr;
  debug.callbackParked = false;
}

// The function and its arguments move to the coroutine; as after lua_pcall,
// L is left as it was, with the error on top when it failed.
bool LuaScript::CallInCoroutine(int argCount, int kind, std::int64_t* clock) {
  if (debug.callback == nullptr || debug.callbackParked) {
    DropCallbackCoroutine();
    if (lua_cpcall(L, MakeCallbackCoroutine, this) != 0) {
      lua_pop(L, argCount + 2);
      lua_pushliteral(L, "not enough memory");
      return false;
    }
  }
  lua_xmove(L, debug.callback, argCount + 1);
  debug.callbackName = kStepNames[kind];
  return ResumeCallback(argCount, kind, clock);
}

bool LuaScript::ResumeCallback(int argCount, int kind, std::int64_t* clock) {
  traceback.clear();
  tracebackTaken = false;
  std::int64_t started = clock != nullptr ? *clock : PreciseTicks();
  lua_State* coroutine = debug.callback;
  HangGuardEnter(&guardedSteps[kind], started);
  int status = lua_resume(coroutine, argCount);
  stoppedByGuard = HangGuardLeave() && status != 0 && status != LUA_YIELD;
  std::int64_t ended = PreciseTicks();
  lastCallTicks = ended - started;
  if (clock != nullptr) *clock = ended;
  if (status == 0) {
    lua_settop(coroutine, 0);
    return true;
  }
  if (status == LUA_YIELD && debug.paused && debug.pausedIn == coroutine) {
    debug.callbackParked = true;
    return true;
  }
  if (status == LUA_YIELD) {
    DropCallbackCoroutine();
    lua_pushliteral(L, "attempt to yield from outside a coroutine");
    return false;
  }
  if (!stoppedByGuard && DebuggedScriptFailed != nullptr && DebuggedScriptFailed(L, coroutine)) {
    debug.pendingError = true;
    return true;
  }
  lua_xmove(coroutine, L, 1);
  luaL_traceback(L, coroutine, nullptr, 0);
  tracebackTaken = SetText(traceback, L, -1);
  lua_pop(L, 1);
  DropCallbackCoroutine();
  return false;
}

bool LuaScript::SetEnabled(bool wanted) {
  if (L == nullptr) return !wanted;
  if (!Enter(&LuaScript::CollectGarbage, kCollectionStep)) {
    Fail();
    return !wanted;
  }
  if (wanted && tableRef == kNoTable && !Load()) return false;
  enabled = wanted;
  return true;
}

float LuaScript::GetMemoryUsage() const {
  if (L == nullptr) return 0.0f;
  int kilobytes = lua_gc(L, LUA_GCCOUNT, 0);
  int bytes = lua_gc(L, LUA_GCCOUNTB, 0);
  return static_cast<float>(kilobytes) + static_cast<float>(bytes) / 1024.0f;
}

// A metatable of the callback table may run code while the name is looked
// up: the lookup then runs protected, with the call. A plain table is read
// raw, in place, which runs nothing and allocates nothing, and only the
// callback is called protected.
bool LuaScript::RunCallback(Callback callback, std::int64_t* clock) {
  if (!enabled || tableRef == kNoTable || L == nullptr) return true;
  int argCount = 0;
  int plain = PushPlainFunctionField(L, kTableSlot, kFirstNameSlot + callback);
  if (plain == kFieldNoFunction) {
    lastCallTicks = 0;
    return true;
  }
  if (plain == kFieldNotRead) {
    if (lua_getmetatable(L, kTableSlot)) {
      lua_pop(L, 1);
      if (callbackRunnerRef == LUA_NOREF) {
        bool made = Enter(&LuaScript::MakeCallbackRunner, kLookupStep);
        if (!made) Fail();
        // The making is not the callback's time.
        if (clock != nullptr) *clock = PreciseTicks();
        if (!made) return false;
      }
      lua_rawgeti(L, LUA_REGISTRYINDEX, callbackRunnerRef);
      lua_pushvalue(L, kTableSlot);
      lua_pushvalue(L, kFirstNameSlot + callback);
      argCount = 2;
    } else {
      // A plain table on a stack without room to read it in place.
      lua_pushvalue(L, kFirstNameSlot + callback);
      lua_rawget(L, kTableSlot);
      if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lastCallTicks = 0;
        return true;
      }
    }
  }
  if (CallProtected(argCount, callback, clock)) return true;
  // Logging the error is neither the callback's time nor the next script's.
  std::int64_t callbackTicks = lastCallTicks;
  Fail();
  lastCallTicks = callbackTicks;
  if (clock != nullptr) *clock = PreciseTicks();
  return false;
}

void LuaScript::Fail() {
  MarkFailed();
  char buffer[64];
  NoteScriptError(path, ErrorValueText(L, buffer, sizeof buffer));
  if (DebuggedScripts != 0 && DebuggedScriptOutput != nullptr && debug.debugged) {
    DebuggedScriptOutput(L, ErrorValueText(L, buffer, sizeof buffer), true);
  }
  LogLuaError();
}

void LuaScript::MarkFailed() {
  enabled = false;
  hasError = true;
}

// Logs the error and collects; a finalizer that fails in that collection is
// the script's error too, logged without a further collection.
void LuaScript::LogLuaError() {
  LogErrorValue();
  if (Enter(&LuaScript::CollectGarbage, kCollectionStep)) return;
  MarkFailed();
  LogErrorValue();
}

// The ERROR record, then the traceback of the failing call when there is one,
// and pops the value. Nothing here allocates in the state.
void LuaScript::LogErrorValue() {
  if (stoppedByGuard) {
    // Named like the interpreter's own errors, which begin with the file.
    stoppedByGuard = false;
    LOG(ERROR) << "lua_State(" << static_cast<const void*>(L) << ") error: " << logPath << ": " << HangGuardMessage();
    if (!traceback.empty()) LOG(DEBUG) << logPath << ": " << display_text::ReplaceAll(traceback, path, logPath);
  } else if (logPath == path) {
    char buffer[64];
    const char* text = ErrorValueText(L, buffer, sizeof buffer);
    LOG(ERROR) << "lua_State(" << static_cast<const void*>(L) << ") error: " << text;
    if (!traceback.empty()) LOG(DEBUG) << path << ": " << traceback;
  } else {
    char buffer[64];
    const char* text = ErrorValueText(L, buffer, sizeof buffer);
    // The interpreter names the file as it is; the record shows it escaped.
    LOG(ERROR) << "lua_State(" << static_cast<const void*>(L)
               << ") error: " << display_text::ReplaceAll(text, path, logPath);
    if (!traceback.empty()) LOG(DEBUG) << logPath << ": " << display_text::ReplaceAll(traceback, path, logPath);
  }
  traceback.clear();
  lua_pop(L, 1);
}

const char* LuaScript::FileNameText() const {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
}

int LuaScript::RunConsoleWork(lua_State* L) { return consoleWork(L, consoleData); }

namespace {

// The traceback's first lines below its heading, enough to see where the
// error came from without filling the console.
std::string FirstTraceLines(const std::string& traceback, int count) {
  std::size_t start = traceback.find('\n');
  if (start == std::string::npos) return std::string();
  std::size_t end = start + 1;
  for (int line = 0; line < count && end < traceback.size(); ++line) {
    std::size_t next = traceback.find('\n', end);
    end = next == std::string::npos ? traceback.size() : next + 1;
  }
  std::string lines = traceback.substr(start + 1, end - start - 1);
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

}  // namespace

bool LuaScript::RunConsoleStep(ConsoleWork work, void* data, std::string& error, std::string& trace) {
  error.clear();
  trace.clear();
  if (L == nullptr) {
    error = "the script has no Lua state";
    return false;
  }
  consoleWork = work;
  consoleData = data;
  bool ran = Enter(&LuaScript::RunConsoleWork, kConsoleStep);
  consoleWork = nullptr;
  consoleData = nullptr;
  if (ran) return true;
  try {
    trace = FirstTraceLines(traceback, 3);
    if (stoppedByGuard) {
      error = logPath + ": " + HangGuardMessage();
      LogErrorValue();
      return false;
    }
    char buffer[64];
    error = ErrorValueText(L, buffer, sizeof buffer);
  } catch (...) {
    error = "not enough memory to show the error";
  }
  traceback.clear();
  lua_pop(L, 1);
  return false;
}

std::string LuaScript::GetFileName() const {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- threads, events and exports ----

namespace {

// The longest wait, a good deal more than the game will ever run.
constexpr double kLongestWaitMs = 1e15;

// The text of an error value, as LogErrorValue writes it.
std::string ErrorText(lua_State* L, int index) {
  char buffer[64];
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      return std::string(text, length);
    }
    case LUA_TNUMBER: return NumberText(lua_tonumber(L, index), buffer, sizeof buffer);
    default:
      std::snprintf(buffer, sizeof buffer, "(error object is a %s value)", luaL_typename(L, index));
      return buffer;
  }
}

// Sets text, which may need memory: false when there is none.
bool SetText(std::string& target, lua_State* L, int index) {
  try {
    target = ErrorText(L, index);
    return true;
  } catch (...) {
    return false;
  }
}

// How deep export calls are nested; each level shifts the start that the
// hang guard watches by one tick, so that it tells the levels apart.
int ExportNesting = 0;

}  // namespace

void LuaScript::ClearTasks(lua_State* L) {
  tasks.threads.Clear([L](int ref) { luaL_unref(L, LUA_REGISTRYINDEX, ref); });
  luaL_unref(L, LUA_REGISTRYINDEX, tasks.handlersRef);
  tasks.handlersRef = LUA_NOREF;
  lua_rawgeti(L, LUA_REGISTRYINDEX, tasks.callsRef);
  if (lua_istable(L, -1)) {
    for (const auto& exported : tasks.exports) {
      lua_pushnil(L);
      lua_rawseti(L, -2, exported.second.slot);
    }
  }
  lua_pop(L, 1);
  tasks.exports.clear();
  tasks.nextExportSlot = ScriptTasks::kFirstExportSlot;
  ForgetCallTargets();
  tasks.eventNames.clear();
  tasks.keys.Clear();
}

std::int64_t LuaScript::RunThreads(std::int64_t& clock) {
  try {
    tasks.threads.TakeDue(GameTicks(), tasks.due);
  } catch (...) {
    return 0;
  }
  if (tasks.due.empty()) return 0;
  tasks.nextDue = 0;
  bool resumed = Enter(&LuaScript::ResumeThreads, kThreadStep, &clock);
  std::int64_t spent = lastCallTicks;
  if (resumed && debug.paused) {
    // The threads after the one that stopped wait for the script to go on.
    for (std::size_t i = tasks.nextDue; i < tasks.due.size(); ++i) {
      if (!tasks.threads.WaitFrame(tasks.due[i])) break;
    }
  }
  if (resumed) return spent;
  // A thread's error disables the script; the due threads after it go on
  // where they were once the script is enabled again.
  for (std::size_t i = tasks.nextDue; i < tasks.due.size(); ++i) {
    if (!tasks.threads.WaitFrame(tasks.due[i])) break;
  }
  Fail();
  clock = PreciseTicks();
  return spent;
}

// Resumes the due threads in order: (nothing) -> nothing. All run inside one
// protected call, each with a start of its own for the hang guard: the clock
// reading that ends one resumption starts the next. Those readings are a
// run's, which cost far less than the counter's own, one per resumption.
int LuaScript::ResumeThreads(lua_State* L) {
  PreciseRun clock;
  while (tasks.nextDue < tasks.due.size() && !debug.paused) {
    ScriptThreads::Id id = tasks.due[tasks.nextDue++];
    ResumeThread(L, id);
    if (tasks.nextDue < tasks.due.size()) HangGuardEnter(&guardedSteps[kThreadStep], clock.Ticks());
  }
  return 0;
}

// Resumes one thread. A thread that fails is ended, and its error, with its
// coroutine's traceback, is raised as the step's.
void LuaScript::ResumeThread(lua_State* L, ScriptThreads::Id id) {
  bool firstTurn = false;
  int ref = -1;
  lua_State* thread = tasks.threads.TakeTurn(id, ref, firstTurn);
  if (thread == nullptr) return;
  // The coroutine stays on L's stack while it runs, so that a thread that
  // cancels itself is not collected under its own feet; the slot already
  // knows it, so only a full stack needs the registry.
  if (!PushThreadInPlace(L, thread)) lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  // A new thread holds its function and arguments; a suspended one gets
  // nothing. One that the script resumed itself, through the coroutine it
  // got from coroutine.running(), and that has ended there, ends here too.
  int argCount = 0;
  if (firstTurn) {
    argCount = ThreadTop(thread) - 1;
  } else if (ThreadStatus(thread) != LUA_YIELD) {
    int own = tasks.threads.Remove(id);
    if (own >= 0) luaL_unref(L, LUA_REGISTRYINDEX, own);
    PopInPlace(L);
    return;
  }
  tasks.resumingState = thread;
  tasks.waitMs = -1;
  int status = lua_resume(thread, argCount);
  tasks.resumingState = nullptr;
  if (status == LUA_YIELD) {
    EmptyThreadStack(thread);
    PopInPlace(L);
    if (!tasks.threads.Alive(id)) return;
    // The next frame's wait, of tarvik.wait(0) or a plain yield, is one push.
    bool waiting = tasks.waitMs > 0 ? Reschedule(id) : tasks.threads.WaitFrame(id);
    if (!waiting) luaL_error(L, "not enough memory");
    return;
  }
  int own = tasks.threads.Remove(id);
  if (own >= 0) luaL_unref(L, LUA_REGISTRYINDEX, own);
  if (status == 0) {
    PopInPlace(L);
    return;
  }
  lua_xmove(thread, L, 1);
  luaL_traceback(L, thread, nullptr, 0);
  tracebackTaken = SetText(traceback, L, -1);
  lua_pop(L, 1);
  lua_error(L);
}

// After a yield: tarvik.wait's time, or the next frame for a plain yield.
bool LuaScript::Reschedule(ScriptThreads::Id id) {
  double ms = tasks.waitMs;
  if (ms <= 0) return tasks.threads.WaitFrame(id);
  try {
    tasks.threads.WaitUntil(id, GameTicks() + static_cast<std::uint64_t>(std::ceil(std::fmin(ms, kLongestWaitMs))));
    return true;
  } catch (...) {
    return false;
  }
}

void LuaScript::DeliverEvent(const std::string& event, const char* values, std::size_t size) {
  if (!enabled || L == nullptr) return;
  if (DebuggedScripts != 0 && debug.paused) {
    if (debug.heldEvents.size() >= ScriptDebug::kMaxHeldEvents) {
      if (!debug.heldEventsOverflowed) LOG(WARNING) << logPath << " is paused in the debugger: later events are dropped";
      debug.heldEventsOverflowed = true;
      return;
    }
    try {
      debug.heldEvents.push_back({event, std::string(values, size)});
    } catch (...) {
      debug.heldEventsOverflowed = true;
    }
    return;
  }
  delivery = {&event, values, size};
  if (!Enter(&LuaScript::RunHandlers, kEventStep)) Fail();
}

// Calls the event's handlers with one copy of its values: (nothing) ->
// nothing. The list is copied first, so that handlers that turn handlers
// on or off change the next delivery, not this one.
int LuaScript::RunHandlers(lua_State* L) {
  if (tasks.handlersRef == LUA_NOREF) return 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, tasks.handlersRef);
  lua_pushlstring(L, delivery.event->data(), delivery.event->size());
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) return 0;
  int count = static_cast<int>(lua_objlen(L, -1));
  lua_createtable(L, count, 0);
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, -2, i);
    lua_rawseti(L, -2, i);
  }
  int handlers = lua_gettop(L);
  PushObjectBridge(L);
  int bridge = handlers + 1;
  int values = UnpackValues(L, delivery.values, delivery.size, lua_istable(L, bridge) ? bridge : 0,
                            lua_istable(L, bridge + 1) ? bridge + 1 : 0);
  int first = bridge + 2;
  luaL_checkstack(L, values + 1, "too many values in an event");
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, handlers, i);
    for (int value = 0; value < values; ++value) lua_pushvalue(L, first + value);
    lua_call(L, values, 0);
  }
  return 0;
}

ExportOutcome LuaScript::CallExport(ExportCall& call) {
  if (L == nullptr || !enabled || tasks.closing) return ExportOutcome::kDisabled;
  if (DebuggedScripts != 0 && debug.paused) return ExportOutcome::kPaused;
  if (call.slot == ScriptTasks::kNoExport) return ExportOutcome::kNoExport;
  ExportCall* outer = exportCall;
  exportCall = &call;
  ++ExportNesting;
  const GuardedStep* callersStep = HangGuardMoveStep(&guardedSteps[kExportStep], ExportNesting);
  int status = call.scalarArguments ? CallExportDirectly(call) : CallExportThroughStep();
  --ExportNesting;
  HangGuardMoveStep(callersStep, ExportNesting);
  exportCall = outer;
  if (status == 0) return ExportOutcome::kReturned;
  if (!SetText(*call.error, L, -1)) call.error->clear();
  lua_pop(L, 1);
  return ExportOutcome::kFailed;
}

// Export calls may come while the state runs (one script calls another,
// which calls back): they cannot use the stack's bottom slots, and take what
// they need from the table of calls. It is made by the script's first
// export, so that a state that exports nothing does not carry it; until then
// every call finds no export and never reads it. Raises on running out of
// memory, as tarvik.export, which calls it, does.
void LuaScript::PushCallsTable(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tasks.callsRef);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, ScriptTasks::kFirstExportSlot, 0);
  lua_pushlightuserdata(L, this);
  lua_pushcclosure(L, RunExport, 1);
  lua_rawseti(L, -2, ScriptTasks::kStepSlot);
  lua_createtable(L, 0, 1);
  lua_pushlightuserdata(L, this);
  lua_pushcclosure(L, PackExportResults, 1);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawseti(L, LUA_REGISTRYINDEX, tasks.callsRef);
  // The registry keeps it for the state's life; calls read it by its address.
  tasks.callsTable = lua_topointer(L, -1);
}

int LuaScript::CallExportThroughStep() {
  lua_rawgeti(L, LUA_REGISTRYINDEX, tasks.callsRef);
  lua_rawgeti(L, -1, ScriptTasks::kStepSlot);
  lua_remove(L, -2);
  return lua_pcall(L, 0, 0, 0);
}

namespace {

// Pushes a copy of the caller's nil, boolean, number or string.
void PushPlainCopy(lua_State* from, int index, lua_State* L) {
  switch (lua_type(from, index)) {
    case LUA_TBOOLEAN: lua_pushboolean(L, lua_toboolean(from, index)); return;
    case LUA_TNUMBER: lua_pushnumber(L, lua_tonumber(from, index)); return;
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* text = lua_tolstring(from, index, &length);
      lua_pushlstring(L, text, length);
      return;
    }
    default: lua_pushnil(L); return;
  }
}

// The index of a bridge value, or 0 when the state lacks it.
int BridgeIndex(lua_State* L, int index) { return lua_istable(L, index) ? index : 0; }

// Packs the results from first on for the caller, or raises the error of a
// value that cannot be sent.
int PackResults(lua_State* L, int first, ExportCall& call) {
  int last = lua_gettop(L);
  PushObjectBridge(L);
  PackFailure failure;
  if (PackValues(L, first, last, BridgeIndex(L, last + 1), *call.packedResults, failure)) return 0;
  return luaL_error(L, "cannot send a %s to another script", failure.what);
}

}  // namespace

// The export called straight under lua_pcall, with no step between, when
// its arguments are scalars. Nothing pushed before the call allocates, so no
// collection, finalizer or memory error can happen outside protection; nor
// does the stack need to grow, which could fail there: the state is either
// idle, with only its bottom slots in use, or inside a C function of its own
// (its tarvik.call, or the step that resumes its threads, which has pushed
// one value), and the interpreter keeps LUA_MINSTACK (20) slots free above
// either. The table of calls, the function and kMaxScalarArguments
// arguments fit in them. The export's frame, and its running out of stack
// or memory, are inside the protected call. The table stays below the
// function, so that results that are not scalars become the arguments of
// its packing call with nothing pushed after the first call.
int LuaScript::CallExportDirectly(ExportCall& call) {
  int base = PushDirectCall(L, tasks, call);
  int status = lua_pcall(L, call.count, LUA_MULTRET, 0);
  if (status != 0) {
    lua_remove(L, base + 1);
    return status;
  }
  if (KeepScalarResults(L, base + 2, call, base)) return 0;
  return lua_pcall(L, lua_gettop(L) - base - 1, 0, 0);
}

// The table of calls' __call, which packs an export's results for the
// caller: (table, results...) -> nothing.
int LuaScript::PackExportResults(lua_State* L) {
  auto* script = static_cast<LuaScript*>(lua_touserdata(L, lua_upvalueindex(1)));
  return PackResults(L, 2, *script->exportCall);
}

// Runs the export that exportCall names with copies of arguments that the
// caller packed or that hold strings: (nothing) -> nothing. Its error, and
// running out of memory on the way, are the call's error.
int LuaScript::RunExport(lua_State* L) {
  auto* script = static_cast<LuaScript*>(lua_touserdata(L, lua_upvalueindex(1)));
  ExportCall& call = *script->exportCall;
  lua_rawgeti(L, LUA_REGISTRYINDEX, script->tasks.callsRef);
  lua_rawgeti(L, -1, call.slot);
  lua_remove(L, -2);
  int function = lua_gettop(L);
  int count = call.count;
  if (call.packedArguments != nullptr) {
    // The object bridge, for the packed objects, goes below the function.
    PushObjectBridge(L);
    lua_pushvalue(L, function);
    function += 3;
    count = UnpackValues(L, call.packedArguments->data(), call.packedArguments->size(), BridgeIndex(L, function - 2),
                         BridgeIndex(L, function - 1));
  } else {
    luaL_checkstack(L, count, "too many arguments");
    for (int i = 0; i < count; ++i) PushPlainCopy(call.from, call.first + i, L);
  }
  lua_call(L, count, LUA_MULTRET);
  if (KeepScalarResults(L, function, call, function - 1)) return 0;
  return PackResults(L, function, call);
}

namespace {

// The line is built in a luaL_Buffer, never in a C++ object: a Lua error
// raised by a __tostring unwinds through this function, and under the
// Windows build LuaJIT's unwinding does not run C++ destructors.
void AddNumber(luaL_Buffer* line, lua_Number number) {
  char buffer[512];
  // Integral values that fit 32 bits print without a fraction; -0 prints as 0.
  if (number >= -2147483648.0 && number < 2147483648.0) {
    auto integer = static_cast<std::int32_t>(number);
    if (static_cast<lua_Number>(integer) == number) {
      std::snprintf(buffer, sizeof buffer, "%d", integer);
      luaL_addstring(line, buffer);
      return;
    }
  }
  std::snprintf(buffer, sizeof buffer, "%f", number);
  luaL_addstring(line, buffer);
}

void AddOther(lua_State* L, int index, luaL_Buffer* line) {
  if (luaL_callmeta(L, index, "__tostring")) {
    if (!lua_isstring(L, -1)) luaL_error(L, "'__tostring' must return a string");
    // The text up to its first zero byte, as for string arguments.
    lua_pushstring(L, lua_tostring(L, -1));
    lua_remove(L, -2);
    luaL_addvalue(line);
    return;
  }
  char address[20];
  std::snprintf(address, sizeof address, ": %p", lua_topointer(L, index));
  luaL_addstring(line, luaL_typename(L, index));
  luaL_addstring(line, address);
}

}  // namespace

PrintListener ScriptPrintListener = nullptr;

int log_print(lua_State* L) {
  int count = lua_gettop(L);
  if (count == 0) return 0;
  luaL_Buffer line;
  luaL_buffinit(L, &line);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) luaL_addstring(&line, ", ");
    switch (lua_type(L, i)) {
      case LUA_TNIL: luaL_addstring(&line, "nil"); break;
      case LUA_TBOOLEAN: luaL_addstring(&line, lua_toboolean(L, i) ? "true" : "false"); break;
      case LUA_TNUMBER: AddNumber(&line, lua_tonumber(L, i)); break;
      case LUA_TSTRING: luaL_addstring(&line, lua_tostring(L, i)); break;
      default: AddOther(L, i, &line); break;
    }
  }
  luaL_pushresult(&line);
  std::size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  LOG(INFO) << text;
  if (ScriptPrintListener != nullptr) ScriptPrintListener(L, text, length);
  if (DebuggedScripts != 0 && DebuggedScriptOutput != nullptr) DebuggedScriptOutput(L, text, false);
  return 0;
}
