// The per-script cases: one frame of 10, 100 and 300 scripts with an empty OnTick, a
// script's start-up, and the memory a script state and a handle keep; each
// beside bare LuaJIT states doing the same work without the plugin.
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "core/precise_clock.h"
#include "libs/key_names.h"
#include "runtime/state_arena.h"
#include "suite.h"
#include "runtime/frame_pass.h"
#include "runtime/lua_script.h"

namespace {

// The frame's sizes; the 100 scripts' rows keep the names without a size.
constexpr int kFrameSizes[] = {10, 100, 300};
const char* const kTickScript = "return {OnTick = function() end}\n";

// A bare state that ran the same script and keeps its table. It may share
// the scripts' arena and allocator (sharedArena), as the scripts' states do.
struct BareState {
  lua_State* L = nullptr;
  int tableRef = LUA_NOREF;
  bool sharedArena = false;
};

BareState NewBareState(const std::string& path, bool sharedArena = false) {
  BareState bare;
  bare.sharedArena = sharedArena;
  bare.L = sharedArena ? NewScriptState() : luaL_newstate();
  if (bare.L == nullptr) return bare;
  luaL_openlibs(bare.L);
  if (luaL_loadfile(bare.L, path.c_str()) != 0 || lua_pcall(bare.L, 0, 1, 0) != 0) {
    lua_pop(bare.L, 1);
    return bare;
  }
  bare.tableRef = luaL_ref(bare.L, LUA_REGISTRYINDEX);
  return bare;
}

void CloseBareState(BareState& bare) {
  if (bare.L == nullptr) return;
  if (bare.sharedArena) CloseScriptState(bare.L);
  else lua_close(bare.L);
  bare.L = nullptr;
}

// OnTick looked up by name in the script's table and called protected.
bool BareTick(const BareState& bare) {
  lua_rawgeti(bare.L, LUA_REGISTRYINDEX, bare.tableRef);
  lua_getfield(bare.L, -1, "OnTick");
  lua_remove(bare.L, -2);
  if (lua_pcall(bare.L, 0, 0, 0) == 0) return true;
  lua_pop(bare.L, 1);
  return false;
}

struct FrameSet {
  std::vector<std::unique_ptr<LuaScript>> scripts;
  std::vector<BareState> bareStates;
  // The same on one shared arena, as the scripts' states are: where a state's
  // memory lies changes what a frame costs.
  std::vector<BareState> sharedBareStates;
};

// One set per size, made before the cases run and kept until they are over.
std::vector<std::unique_ptr<FrameSet>> FrameSets;

void RunFrame(benchmark::State& state, const std::vector<std::unique_ptr<LuaScript>>& scripts) {
  for (auto& script : scripts) {
    if (!script->IsEnabled()) return state.SkipWithError(("a frame script did not load: " + LogTail()).c_str());
  }
  // As the plugin's frame pass runs them: the frame's own reading of the
  // clock, each OnTick starting at the reading that ended the last and
  // fetched ahead by the pass, and the last one's end as the frame's.
  for (auto _ : state) {
    std::int64_t started = PreciseTicks();
    std::int64_t clock = started;
    FramePass pass(clock, scripts.size());
    for (auto& script : scripts) pass.Add(script.get());
    pass.Finish();
    benchmark::DoNotOptimize(clock - started);
  }
  state.counters["per"] = static_cast<double>(scripts.size());
}

void RunBareFrame(benchmark::State& state, const std::vector<BareState>& states) {
  for (const BareState& bare : states) {
    if (bare.tableRef == LUA_NOREF) return state.SkipWithError("a bare state could not run the script");
  }
  bool ok = true;
  for (auto _ : state) {
    for (const BareState& bare : states) ok = BareTick(bare) && ok;
  }
  if (!ok) state.SkipWithError("a bare OnTick failed");
  state.counters["per"] = static_cast<double>(states.size());
}

// A script's whole life as the registry gives it: made, loaded, destroyed.
void RunScriptStartup(benchmark::State& state, const std::string& path) {
  { LuaScript first(path); first.Load(); }
  for (auto _ : state) {
    LuaScript script(path);
    if (!script.Load()) return state.SkipWithError(("the script did not load: " + LogTail()).c_str());
  }
  state.counters["per"] = 1;
}

void RunBareStartup(benchmark::State& state, const std::string& path, bool sharedArena) {
  for (auto _ : state) {
    BareState bare = NewBareState(path, sharedArena);
    bool ran = bare.tableRef != LUA_NOREF;
    CloseBareState(bare);
    if (!ran) return state.SkipWithError("a bare state could not run the script");
  }
  state.counters["per"] = 1;
}

// Bytes the Lua state has in use.
double LuaBytes(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0); }

double CHeapBytes() { return static_cast<double>(mallinfo2().uordblks); }

void RegisterFrameCases(const Options& options, const std::string& tick, int size) {
  auto set = std::make_unique<FrameSet>();
  std::string prefix = "frame" + std::to_string(size) + "_";
  for (int i = 0; i < size; ++i) {
    set->scripts.push_back(std::make_unique<LuaScript>(WriteScript(prefix + std::to_string(i), kTickScript)));
    set->scripts.back()->Load();
    set->bareStates.push_back(NewBareState(tick));
    set->sharedBareStates.push_back(NewBareState(tick, true));
  }
  std::string suffix = size == 100 ? "" : "_" + std::to_string(size);
  FrameSet* frames = set.get();
  FrameSets.push_back(std::move(set));
  Configure(benchmark::RegisterBenchmark(("frame_scripts" + suffix).c_str(), [frames](benchmark::State& state) {
    RunFrame(state, frames->scripts);
  }), options);
  Configure(benchmark::RegisterBenchmark(("frame_bare" + suffix).c_str(), [frames](benchmark::State& state) {
    RunBareFrame(state, frames->bareStates);
  }), options);
  Configure(benchmark::RegisterBenchmark(("frame_bare_shared" + suffix).c_str(), [frames](benchmark::State& state) {
    RunBareFrame(state, frames->sharedBareStates);
  }), options);
}

}  // namespace

void RegisterStateCases(const Options& options) {
  std::string tick = WriteScript("tick", kTickScript);
  for (int size : kFrameSizes) RegisterFrameCases(options, tick, size);
  Configure(benchmark::RegisterBenchmark("script_startup", [tick](benchmark::State& state) {
    RunScriptStartup(state, tick);
  }), options);
  Configure(benchmark::RegisterBenchmark("bare_startup", [tick](benchmark::State& state) {
    RunBareStartup(state, tick, false);
  }), options);
  Configure(benchmark::RegisterBenchmark("bare_startup_shared", [tick](benchmark::State& state) {
    RunBareStartup(state, tick, true);
  }), options);
}

void ReleaseStateCases() {
  for (auto& set : FrameSets) {
    set->scripts.clear();
    for (BareState& bare : set->bareStates) CloseBareState(bare);
    for (BareState& bare : set->sharedBareStates) CloseBareState(bare);
  }
  FrameSets.clear();
}

// A tick makes that many new handles and drops them, then collects fully;
// what the third and fourth ticks leave behind, on the C heap and in the
// state, is what each handle keeps. The first two warm up: what the state
// keeps once (the loop's compiled traces, the cache table's size) is not a
// handle's.
void MeasureHandleMemory(Results& results, const Options& options) {
  const int handles = options.shortMode ? 1000 : 20000;
  std::string code = "return {OnTick = function()\n  for i = 1, " + std::to_string(handles) +
                     " do local h = BENCH:NEWPED3(i, 2, 3) end\n  collectgarbage()\n  collectgarbage()\nend}\n";
  LuaScript script(WriteScript("handle_memory", code));
  if (!script.Load()) return results.Fail("handle_memory", "the script did not load: " + LogTail());
  script.OnTick();
  script.OnTick();
  double heapBefore = CHeapBytes();
  double luaBefore = script.GetMemoryUsage() * 1024.0;
  // Over two ticks: the state's heap after a tick's collection can swing
  // between two sizes from one tick to the next (the cache table's parts).
  constexpr int kMeasuredTicks = 2;
  for (int tick = 0; tick < kMeasuredTicks; ++tick) script.OnTick();
  if (!script.IsEnabled()) return results.Fail("handle_memory", "the script failed: " + LogTail());
  double made = static_cast<double>(handles) * kMeasuredTicks;
  double heapKept = (CHeapBytes() - heapBefore) / made;
  double luaKept = (script.GetMemoryUsage() * 1024.0 - luaBefore) / made;
  char remark[96];
  std::snprintf(remark, sizeof remark, "C heap %.1f B + Lua heap %.1f B", heapKept, luaKept);
  results.Set("handle_memory", heapKept + luaKept, remark);
}

// A script state as the plugin makes it, before any script runs, against a
// bare state with the standard libraries, both after a full collection. The
// C heap a state keeps is averaged over several states, since the allocator
// keeps a few freed blocks of each size that a single state would reuse.
void MeasureStateMemory(Results& results) {
  constexpr int kStates = 16;
  std::string path = WriteScript("fresh_state", kTickScript);
  std::vector<std::unique_ptr<LuaScript>> scripts;
  double heapBefore = CHeapBytes();
  for (int i = 0; i < kStates; ++i) scripts.push_back(std::make_unique<LuaScript>(path));
  double heapKept = (CHeapBytes() - heapBefore) / kStates;
  // Disabling a script that never loaded only runs a full collection.
  scripts.back()->SetEnabled(false);
  char remark[64];
  std::snprintf(remark, sizeof remark, "Lua heap; +%.0f B of C heap", heapKept);
  results.Set("state_memory", scripts.back()->GetMemoryUsage() * 1024.0, remark);
  scripts.clear();

  lua_State* L = luaL_newstate();
  if (L == nullptr) return results.Fail("bare_state_memory", "no Lua state");
  luaL_openlibs(L);
  lua_gc(L, LUA_GCCOLLECT, 0);
  results.Set("bare_state_memory", LuaBytes(L), "Lua heap");
  // The key constants every script state has as plain globals, alone: the
  // part of a script state's size that is set by what scripts are promised.
  for (int code = 0; code < 256; ++code) {
    if (KeyNames[code] == nullptr) continue;
    lua_pushinteger(L, code);
    lua_setglobal(L, KeyNames[code]);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  results.Set("bare_keys_state_memory", LuaBytes(L), "Lua heap");
  lua_close(L);
}
