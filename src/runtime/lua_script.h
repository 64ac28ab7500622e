// One user script with its own Lua state, and the print that scripts use.
#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "core/tick_times.h"
#include "runtime/hang_guard.h"
#include "runtime/export_call.h"
#include "runtime/script_debug.h"
#include "runtime/script_tasks.h"

// A module opener called for every new Lua state; its result becomes a global.
struct ModuleOpener {
  const char* name;
  lua_CFunction open;
};
// The openers in the order they run, closed by an empty pair.
extern const ModuleOpener ModuleOpeners[];

// Aligned to a cache line, so that what a frame touches of a script (see
// the first members) lies on one line.
class alignas(64) LuaScript {
 public:
  explicit LuaScript(const std::string& path);
  ~LuaScript();
  LuaScript(const LuaScript&) = delete;
  LuaScript& operator=(const LuaScript&) = delete;

  // Runs the file and OnLoad; true when the script is loaded and enabled.
  bool Load();
  void OnTick();
  // The same within a frame's pass over the scripts: clock holds the last
  // reading of the performance counter, which the call takes as its start
  // and moves on to its end, so that each script reads the clock once.
  void OnTick(std::int64_t& clock);
  // False only when enabling needed a load and the load failed.
  bool SetEnabled(bool wanted);
  bool IsEnabled() const { return enabled; }
  bool HasError() const { return hasError; }
  std::string GetPath() const { return path; }
  // The path as records show it, control characters escaped, so that a
  // newline in a file name cannot split a record.
  std::string GetLogPath() const { return logPath; }
  // Kilobytes in use by the state.
  float GetMemoryUsage() const;
  // Milliseconds, averaged over the last 60 OnTick calls.
  double GetAverageTickMs() const { return tickTimes.AverageMs(); }
  // The file name, as the menu shows it.
  std::string GetFileName() const;
  // The same name inside the path, for messages raised as Lua errors: a
  // std::string alive across one is never destroyed on Windows.
  const char* FileNameText() const;
  std::size_t GetThreadCount() const { return tasks.threads.Count(); }

  ScriptTasks& Tasks() { return tasks; }
  // The state, for the profiler to start and stop LuaJIT's profiler on; null
  // when it could not be made.
  lua_State* State() const { return L; }
  // Runs work inside the state for the profiler, protected and watched by
  // the hang guard as any step; its error is the script's. False when it
  // raised (or there is no state).
  bool RunForProfiler(lua_CFunction work);
  bool ListensTo(const std::string& event) const { return tasks.eventNames.count(event) != 0; }
  // Runs the script's handlers of the event with a copy of the packed
  // values; an error in one of them is the script's error.
  void DeliverEvent(const std::string& event, const char* values, std::size_t size);
  // Calls the export with copies of the call's arguments and hands back
  // copies of its results, on behalf of the caller, whose running step's
  // time covers it.
  ExportOutcome CallExport(ExportCall& call);
  // Pushes the table that export calls take their functions from, made at
  // the first export; raises when out of memory.
  void PushCallsTable(lua_State* L);

  // The debugger's view of the script; see script_debug.h.
  ScriptDebug& Debug() { return debug; }
  // The thread being resumed now, or null.
  lua_State* ResumingThread() const { return tasks.resumingState; }
  bool IsClosing() const { return tasks.closing; }

  // Work that the in-game console does inside the state: run a typed line,
  // list names to complete. data is the caller's; the result count is ignored.
  using ConsoleWork = int (*)(lua_State* L, void* data);
  // Runs the work as a step of its own, protected and watched by the hang
  // guard like a callback. Unlike a callback's, its error does not disable
  // the script: false, with the error's text in error and the first lines of
  // its traceback in trace. A step the guard stopped is logged as always.
  bool RunConsoleStep(ConsoleWork work, void* data, std::string& error, std::string& trace);

 private:
  // Tests reach the state through it, to run a step short of memory.
  friend struct LuaScriptInspector;
  // The frame's pass fetches ahead the lines that a tick reads first.
  friend class FramePass;

  // A piece of work done inside the state, with the state's stack to itself.
  using Step = int (LuaScript::*)(lua_State* L);
  enum Callback { kOnLoad, kOnTick, kOnStop, kCallbackCount };
  // What a protected call runs: a callback, or one of the steps after them.
  enum StepKind {
    kChunkStep = kCallbackCount,
    kCollectionStep,
    kLookupStep,
    kThreadStep,
    kEventStep,
    kExportStep,
    kConsoleStep,
    kCloseStep,
    kProfilerStep,
    kStepKindCount
  };

  static int SetUpState(lua_State* L);
  static int RunStep(lua_State* L);
  static int KeepTraceback(lua_State* L);

  // The one way into the state once it is set up: calls the function under
  // its argCount arguments on top of the stack protected, under the message
  // handler that keeps the traceback, timed and watched by the hang guard.
  // False when it raised an error, which is then on top of the stack.
  // With clock, its reading is the start and the end reading is left in it.
  bool CallProtected(int argCount, int kind, std::int64_t* clock = nullptr);
  // Runs work inside the state through CallProtected.
  bool Enter(Step work, int kind, std::int64_t* clock = nullptr);
  // Reads the file into chunkSource, or says in readProblem why it was not read.
  void ReadSource();
  int RunChunk(lua_State* L);
  // Resumes the due threads in order, each watched by the hang guard as a
  // step of its own; with clock as OnTick's. Returns the ticks they took.
  std::int64_t RunThreads(std::int64_t& clock);
  int ResumeThreads(lua_State* L);
  void ResumeThread(lua_State* L, ScriptThreads::Id id);
  bool Reschedule(ScriptThreads::Id id);
  int RunHandlers(lua_State* L);
  int RunProfilerWork(lua_State* L);
  // The two ways of running an export call: 0, or the error status with the
  // error on top of the stack.
  int CallExportDirectly(ExportCall& call);
  int CallExportThroughStep();
  static int RunExport(lua_State* L);
  static int PackExportResults(lua_State* L);
  // Ends every thread and forgets every handler, export and key (a reload).
  void ClearTasks(lua_State* L);
  // Closes the state as a step of its own, watched by the hang guard: the
  // finalizers that run there are stopped like any other code of the script,
  // and the state is closed and freed all the same.
  void CloseState();
  int CollectGarbage(lua_State* L);
  int RunConsoleWork(lua_State* L);
  int MakeCallbackRunner(lua_State* L);
  void KeepTableInSlot();
  // The debugged forms of a callback's call and of a tick: the callback runs
  // in the script's coroutine, and a parked one resumes where it stopped.
  bool CallInCoroutine(int argCount, int kind, std::int64_t* clock);
  bool ResumeCallback(int argCount, int kind, std::int64_t* clock);
  static int MakeCallbackCoroutine(lua_State* L);
  void DropCallbackCoroutine();
  void TickWhileDebugged(std::int64_t& clock);
  void RunThreadsAndCount(std::int64_t ticks, std::int64_t& clock);
  void DeliverHeldEvents();
  void FailAfterPause(std::int64_t& clock);

  // Looks the callback up and calls it; false when either raised an error,
  // which is then logged and disables the script.
  // With clock, as CallProtected's, moved past any other work done here.
  bool RunCallback(Callback callback, std::int64_t* clock = nullptr);
  // Disables the script and marks it as failed, notes the error on top of the
  // stack for the screen, logs it, pops it and collects garbage.
  void Fail();
  void LogLuaError();
  void LogErrorValue();
  void MarkFailed();

  static constexpr std::int32_t kNoTable = -1;
  // What a frame reads and writes of the script, together on the class's
  // first cache line: with hundreds of scripts, each line a script's tick
  // touches is a cache miss of its own. The tick times' write position and
  // count end the line; the sample written lies on one line after it.
  lua_State* L;
  bool enabled = false;
  bool hasError = false;
  // Set when a failed thread's traceback was taken from its coroutine.
  bool tracebackTaken = false;
  // Set when the hang guard stopped the last protected call: its error is
  // logged as the guard's, whatever value came out.
  bool stoppedByGuard = false;
  std::int32_t tableRef = kNoTable;
  // How long the last protected call took, in performance-counter ticks.
  std::int64_t lastCallTicks = 0;
  std::string traceback;
  TickTimes tickTimes;

  std::string path;
  std::string logPath;

  // What CallProtected is handed stays at the bottom of the state's stack,
  // from kHandlerSlot on, so that entering the state reads no registry: the
  // message handler, the callbacks' names, the callback table that tableRef
  // holds (nil without one) and the closure that runs a step. The set-up
  // makes them in one table, which the constructor spreads there and drops.
  static constexpr int kHandlerSlot = 1;
  static constexpr int kFirstNameSlot = 2;
  static constexpr int kTableSlot = kFirstNameSlot + kCallbackCount;
  static constexpr int kStepSlot = kTableSlot + 1;
  static constexpr int kSlotCount = kStepSlot;
  // The function that looks a callback up and calls it, made when first needed.
  int callbackRunnerRef = LUA_NOREF;
  // What the current step works on, and what it leaves behind.
  Step step = nullptr;
  // The file as read for the load under way, and the name its chunk gets:
  // "@" and the path, as luaL_loadfile names a file, so that messages say
  // "path:line:".
  std::string chunkSource;
  std::string chunkName;
  std::string readProblem;
  bool readOutOfMemory = false;
  bool chunkCompiled = false;
  // What the hang guard names for each kind of step.
  GuardedStep guardedSteps[kStepKindCount];
  ScriptTasks tasks;
  // What the event or export step being run works on.
  struct Delivery {
    const std::string* event;
    const char* values;
    std::size_t size;
  } delivery = {};
  ExportCall* exportCall = nullptr;
  ScriptDebug debug;
  // What the console step being run does.
  ConsoleWork consoleWork = nullptr;
  void* consoleData = nullptr;
  // What RunForProfiler runs.
  lua_CFunction profilerWork = nullptr;
};

// The replacement print: its arguments as one INFO record, which it also
// hands to the listener when one is set (the in-game console's, which shows
// what its target prints). The listener runs inside the printing state.
int log_print(lua_State* L);
using PrintListener = void (*)(lua_State* L, const char* text, std::size_t length);
extern PrintListener ScriptPrintListener;
