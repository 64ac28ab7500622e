// The native call cases: each is a script whose OnTick runs one call (or one
// field read) in a loop, timed per operation. The plugin's paths (BENCH:...,
// native.call) run beside their floors: FLOOR, the hand-written C module, and
// FFI, the same host calls through LuaJIT's FFI, each in a script of its own.
#include <string>

#include "suite.h"
#include "runtime/lua_script.h"

namespace {

struct CallCase {
  const char* name;
  // Code run once when the script loads, before its OnTick.
  const char* setup;
  // One operation; i is the loop counter, sink and last keep the results.
  const char* body;
  int perTick;
  bool interpreted;
  // A fixed number of ticks per repetition (0: as many as the minimum time
  // takes), for cases whose every call keeps memory.
  int fixedTicks;
};

const CallCase kCallCases[] = {
    {"ns_int3", "", "sink = sink + BENCH:INT3(i, 2, 3)", 1000, false, 0},
    {"c_int3", "", "sink = sink + FLOOR:INT3(i, 2, 3)", 1000, false, 0},
    {"ffi_int3", "", "sink = sink + FFI:INT3(i, 2, 3)", 1000, false, 0},
    {"ns_int3_interpreted", "", "sink = sink + BENCH:INT3(i, 2, 3)", 1000, true, 0},
    {"c_int3_interpreted", "", "sink = sink + FLOOR:INT3(i, 2, 3)", 1000, true, 0},
    // The FFI's calls interpreted: what a call path made of them would cost a
    // script that runs with jit.off().
    {"ffi_int3_interpreted", "", "sink = sink + FFI:INT3(i, 2, 3)", 1000, true, 0},
    {"ns_int0", "", "sink = sink + BENCH:INT0()", 1000, false, 0},
    // What the two lookups of NS:NAME cost: the namespace kept in a local
    // (no global table miss), and the native's function kept too (no lookup).
    {"ns_int0_local_space", "local B = BENCH", "sink = sink + B:INT0()", 1000, false, 0},
    {"ns_int0_local_function", "local B = BENCH local f = B.INT0", "sink = sink + f(B)", 1000, false, 0},
    {"c_int0", "", "sink = sink + FLOOR:INT0()", 1000, false, 0},
    {"ffi_int0", "", "sink = sink + FFI:INT0()", 1000, false, 0},
    {"ns_int8", "", "sink = sink + BENCH:INT8(i, 2, 3, 4, 5, 6, 7, 8)", 1000, false, 0},
    {"c_int8", "", "sink = sink + FLOOR:INT8(i, 2, 3, 4, 5, 6, 7, 8)", 1000, false, 0},
    {"ffi_int8", "", "sink = sink + FFI:INT8(i, 2, 3, 4, 5, 6, 7, 8)", 1000, false, 0},
    {"ns_pedarg3", "local ped = BENCH:PED3(1, 2, 3)", "sink = sink + BENCH:PEDARG3(ped, 2, 3)", 1000, false, 0},
    {"c_pedarg3", "local ped = BENCH:PED3(1, 2, 3)", "sink = sink + FLOOR:PEDARG3(ped, 2, 3)", 1000, false, 0},
    {"call_int3", "", "sink = sink + native.call(\"BENCH\", \"INT3\", i, 2, 3)", 1000, false, 0},
    // The same native by its hash name, and by an old name that the game
    // folder's NativeNames.json keeps for it (its warning comes at load).
    {"ns_int3_hash", "", "sink = sink + BENCH:_0x0000B0000000A003(i, 2, 3)", 1000, false, 0},
    {"ns_int3_old", "", "sink = sink + BENCH:_INT3_OLD(i, 2, 3)", 1000, false, 0},
    {"ns_ped3", "", "last = BENCH:PED3(i, 2, 3)", 1000, false, 0},
    {"ns_newped3", "", "last = BENCH:NEWPED3(i, 2, 3)", 1000, false, 100},
    {"ns_vec3", "", "last = BENCH:VEC3(i, 2, 3)", 1000, false, 0},
    {"c_vec3", "", "last = FLOOR:VEC3(i, 2, 3)", 1000, false, 0},
    {"vector_x", "local v = BENCH:VEC3(1, 2, 3)", "sink = sink + v.x", 10000, false, 0},
    {"table_x", "local v = {x = 1.5, y = 2.5, z = 3.5}", "sink = sink + v.x", 10000, false, 0},
    {"vector_x_interpreted", "local v = BENCH:VEC3(1, 2, 3)", "sink = sink + v.x", 10000, true, 0},
    // The compiler switched off after the Lua __index was installed by reads
    // with it on: reads go through the Lua __index to the C one.
    {"vector_x_interpreted_late", "local v = BENCH:VEC3(1, 2, 3) for i = 1, 100 do local _ = v.x end jit.off()",
     "sink = sink + v.x", 10000, false, 0},
    {"table_x_interpreted", "local v = {x = 1.5, y = 2.5, z = 3.5}", "sink = sink + v.x", 10000, true, 0},
};

std::string ScriptText(const CallCase& c, int perTick) {
  std::string code;
  if (c.interpreted) code += "jit.off()\n";
  code += "FLOOR = require(\"tarvik_floor\")\nFFI = require(\"bench_ffi\")\n";
  code += std::string(c.setup) + "\n";
  code += "local sink, last = 0, nil\n";
  code += "return {OnTick = function()\n  for i = 1, " + std::to_string(perTick) + " do " + c.body +
          " end\nend}\n";
  return code;
}

// The timed ticks, in a function of their own, so that a profiler can be told
// to count them alone (callgrind --toggle-collect='*TimeTicks*').
[[gnu::noinline]] void TimeTicks(benchmark::State& state, LuaScript& script) {
  for (auto _ : state) script.OnTick();
}

// Each run of a case has a script state of its own, so that the compiled
// loop's machine code lands somewhere else each time: with one placement for
// the whole suite, a case could come out a tenth faster or slower from one
// run of the suite to the next, in all its repetitions alike. A script that
// fails is disabled, and its case reports the logged error.
void RunTicks(benchmark::State& state, const std::string& path, int perTick) {
  LuaScript script(path);
  if (!script.Load()) {
    state.SkipWithError(("the script did not load: " + LogTail()).c_str());
    return;
  }
  script.OnTick();  // compiles the loop, untimed
  TimeTicks(state, script);
  if (!script.IsEnabled()) state.SkipWithError(("the script failed: " + LogTail()).c_str());
  state.counters["per"] = perTick;
}

}  // namespace

void RegisterCallCases(const Options& options) {
  for (const CallCase& c : kCallCases) {
    int perTick = options.shortMode ? 10 : c.perTick;
    std::string path = WriteScript(c.name, ScriptText(c, perTick));
    auto* bench = benchmark::RegisterBenchmark(c.name, [path, perTick](benchmark::State& state) {
      RunTicks(state, path, perTick);
    });
    Configure(bench, options, c.fixedTicks);
  }
}

