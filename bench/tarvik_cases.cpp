// The module tarvik's cases: resuming a waiting thread, against resuming a
// bare coroutine from C; and an export call with three numbers, against a
// bare lua_pcall into another state with the numbers copied by hand.
#include <map>
#include <memory>
#include <string>

#include "runtime/lua_script.h"
#include "runtime/module_tarvik.h"
#include "suite.h"

namespace {

// Must equal the loop bound written inside kWaitingThreads. It is also the divisor for both resume
// cases, and RunThreadTurns refuses to measure if the script holds another number of threads.
constexpr int kThreads = 100;
// Must equal the loop bound in both kCaller and kBareCaller. Nothing checks this, so changing one
// alone would silently skew the time per call.
constexpr int kCalls = 1000;

// Threads that wait for the next frame again and again; a script with no
// OnTick, so that a tick is its threads' turns alone.
const char kWaitingThreads[] =
    "for i = 1, 100 do tarvik.thread(function() while true do tarvik.wait(0) end end) end\nreturn {}\n";
// The coroutine is returned unstarted; the first resume enters the loop, and since the loop has no
// end each later resume yields again.
const char kBareCoroutine[] = "return coroutine.create(function() while true do coroutine.yield() end end)\n";

const char kCallee[] = "tarvik.export('add', function(x, y, z) return x + y + z end)\nreturn {}\n";
// The name 'callee.lua' has to match the key in CallableScripts, and 'add' the export in kCallee.
const char kCaller[] =
    "local call = tarvik.call\n"
    "local sum = 0\n"
    "return {OnTick = function()\n"
    "  for i = 1, 1000 do sum = sum + call('callee.lua', 'add', i, 2, 3) end\n"
    "end}\n";
// The chunk reads the global bare_call once, when it runs, so the function must be registered in
// the state before that.
const char kBareCaller[] =
    "local call = bare_call\n"
    "local sum = 0\n"
    "return function()\n"
    "  for i = 1, 1000 do sum = sum + call(i, 2, 3) end\n"
    "end\n";

std::unique_ptr<LuaScript> ThreadScript;
std::unique_ptr<LuaScript> Callee;
std::unique_ptr<LuaScript> Caller;
// Holds plain pointers to the scripts owned above, so it must be emptied before they are
// destroyed. The transparent std::less<> lets a string_view be looked up without building a
// std::string.
std::map<std::string, LuaScript*, std::less<>> CallableScripts;

LuaScript* FindCallable(std::string_view name) {
  auto found = CallableScripts.find(name);
  return found == CallableScripts.end() ? nullptr : found->second;
}

// Bare states for the floors.
lua_State* CoroutineState = nullptr;
// Registry references in CoroutineState; they also keep the coroutines from being garbage
// collected between resumes.
int CoroutineRefs[kThreads];
lua_State* BareCaller = nullptr;
lua_State* BareCallee = nullptr;
int BareCalleeRef = LUA_NOREF;
// LUA_NOREF marks a floor that could not be made, which RunBareCalls turns into a skipped
// benchmark.
int BareTickRef = LUA_NOREF;

void RunThreadTurns(benchmark::State& state) {
  if (!ThreadScript->IsEnabled() || ThreadScript->GetThreadCount() != kThreads) {
    return state.SkipWithError(("the thread script did not start its threads: " + LogTail()).c_str());
  }
  for (auto _ : state) ThreadScript->OnTick();
  // Looked at only after the loop, so that the check adds nothing to the measured time.
  if (!ThreadScript->IsEnabled()) state.SkipWithError(("the threads failed: " + LogTail()).c_str());
  // One iteration is a tick of all 100 threads, so 20,000 ns per iteration is reported as 200 ns
  // per resume.
  state.counters["per"] = kThreads;
}

void RunBareResumes(benchmark::State& state) {
  if (CoroutineState == nullptr) return state.SkipWithError("no bare coroutines");
  bool ok = true;
  for (auto _ : state) {
    for (int i = 0; i < kThreads; ++i) {
      lua_rawgeti(CoroutineState, LUA_REGISTRYINDEX, CoroutineRefs[i]);
      lua_State* thread = lua_tothread(CoroutineState, -1);
      // The resume stands left of the && so that it still runs after an earlier one has failed;
      // the other order would stop resuming and measure less work.
      ok = lua_resume(thread, 0) == LUA_YIELD && ok;
      // Clears whatever the resume left on the coroutine's stack; the pop below then takes the
      // coroutine off the main stack, which would otherwise grow with every resume.
      lua_settop(thread, 0);
      lua_pop(CoroutineState, 1);
    }
  }
  if (!ok) state.SkipWithError("a bare coroutine did not yield");
  state.counters["per"] = kThreads;
}

void RunExportCalls(benchmark::State& state) {
  if (!Caller->IsEnabled() || !Callee->IsEnabled()) return state.SkipWithError(("a script did not load: " + LogTail()).c_str());
  for (auto _ : state) Caller->OnTick();
  if (!Caller->IsEnabled()) state.SkipWithError(("the calls failed: " + LogTail()).c_str());
  state.counters["per"] = kCalls;
}

// The floor's call: three numbers read from the caller, pushed into the
// callee's state, its function called protected, the number copied back.
int bare_call(lua_State* L) {
  // The arguments are checked before anything is pushed, so a wrong type raises its error in the
  // caller while the callee's stack is still untouched.
  lua_Number x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2), z = luaL_checknumber(L, 3);
  lua_rawgeti(BareCallee, LUA_REGISTRYINDEX, BareCalleeRef);
  lua_pushnumber(BareCallee, x);
  lua_pushnumber(BareCallee, y);
  lua_pushnumber(BareCallee, z);
  if (lua_pcall(BareCallee, 3, 1, 0) != 0) {
    // The error message lies on the callee's stack and must be removed there; the error is then
    // raised anew in the caller's state, where the pcall in RunBareCalls catches it.
    lua_pop(BareCallee, 1);
    return luaL_error(L, "the callee failed");
  }
  // The result is copied as a plain number before it is popped, as the two states share no values.
  lua_pushnumber(L, lua_tonumber(BareCallee, -1));
  lua_pop(BareCallee, 1);
  return 1;
}

void RunBareCalls(benchmark::State& state) {
  if (BareTickRef == LUA_NOREF) return state.SkipWithError("no bare caller");
  bool ok = true;
  for (auto _ : state) {
    lua_rawgeti(BareCaller, LUA_REGISTRYINDEX, BareTickRef);
    if (lua_pcall(BareCaller, 0, 0, 0) != 0) {
      lua_pop(BareCaller, 1);
      ok = false;
    }
  }
  if (!ok) state.SkipWithError("a bare call failed");
  state.counters["per"] = kCalls;
}

// Runs code in a new bare state and keeps its one result in the registry.
int RunAndKeep(lua_State* L, const char* code) {
  if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    lua_pop(L, 1);
    return LUA_NOREF;
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

void MakeFloors() {
  CoroutineState = luaL_newstate();
  luaL_openlibs(CoroutineState);
  for (int& ref : CoroutineRefs) ref = RunAndKeep(CoroutineState, kBareCoroutine);
  BareCallee = luaL_newstate();
  luaL_openlibs(BareCallee);
  BareCalleeRef = RunAndKeep(BareCallee, "return function(x, y, z) return x + y + z end");
  BareCaller = luaL_newstate();
  luaL_openlibs(BareCaller);
  // Has to precede the next line, because kBareCaller stores bare_call in a local as soon as it
  // runs.
  lua_register(BareCaller, "bare_call", bare_call);
  BareTickRef = RunAndKeep(BareCaller, kBareCaller);
}

}  // namespace

// The scripts are loaded once here and live until ReleaseTarvikCases, since the benchmarks run
// after this returns and use them through the globals. CallableScripts is filled before
// FindScriptToCall is pointed at its lookup. The registered names are the keys the results table
// uses.
void RegisterTarvikCases(const Options& options) {
  ThreadScript = std::make_unique<LuaScript>(WriteScript("threads", kWaitingThreads));
  ThreadScript->Load();
  Callee = std::make_unique<LuaScript>(WriteScript("callee", kCallee));
  Callee->Load();
  Caller = std::make_unique<LuaScript>(WriteScript("caller", kCaller));
  Caller->Load();
  CallableScripts = {{"callee.lua", Callee.get()}, {"caller.lua", Caller.get()}};
  FindScriptToCall = FindCallable;
  MakeFloors();
  Configure(benchmark::RegisterBenchmark("thread_resume", RunThreadTurns), options);
  Configure(benchmark::RegisterBenchmark("coroutine_resume", RunBareResumes), options);
  Configure(benchmark::RegisterBenchmark("export_call", RunExportCalls), options);
  Configure(benchmark::RegisterBenchmark("bare_state_call", RunBareCalls), options);
}

void ReleaseTarvikCases() {
  // The lookup and its map go first, so that neither can hand out a pointer to a script destroyed
  // below.
  FindScriptToCall = nullptr;
  CallableScripts.clear();
  ThreadScript.reset();
  Caller.reset();
  Callee.reset();
  // Taking the addresses lets the loop reset the globals themselves; a state that is already null
  // is passed over.
  for (lua_State** L : {&CoroutineState, &BareCaller, &BareCallee}) {
    if (*L != nullptr) lua_close(*L);
    *L = nullptr;
  }
}
