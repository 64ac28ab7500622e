// The in-game console's cases. Closed, its frame is the hotkey's key-state
// read, against that read alone. A Tab over the real database and the
// globals, against a lookup of the prefix in one sorted list of every name.
// Showing a 10,000-entry table, against the same line run showing its size.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/line_run.h"
#include "console/lua_console.h"
#include "core/key_states.h"
#include "natives/native_db.h"
#include "runtime/lua_script.h"
#include "suite.h"

namespace {

// The closed-console case and the bare key read share this key, so that the difference between
// them is the console's own work.
constexpr DWORD kConsoleKey = 0xC0;
// The largest namespace's natives, all 1010 of them: the longest list a Tab makes.
const char kTabbedWord[] = "PED.";
// The table is a global because later console lines look it up by name in the same state. The
// script returns an empty table and so has no OnTick; loading it is all that is needed.
const char kBigTable[] = "big = {} for i = 1, 10000 do big[i] = {x = i} end\nreturn {}\n";

// These outlive RegisterConsoleCases because the benchmark functions run only later, from main.
// Console is built from *RealDatabase, so it has to go before the database does.
std::unique_ptr<class NativeDB> RealDatabase;
std::unique_ptr<LuaConsole> Console;
std::unique_ptr<LuaScript> TableScript;
// Filled by MakeSortedNames, and only when the database loaded. It must stay sorted, since the
// lookup is a binary search.
std::vector<std::string> SortedNames;

void RunClosedFrame(benchmark::State& state) {
  for (auto _ : state) Console->Update();
  // Looked at once, after the loop, so that the check adds nothing to the timed frames.
  if (Console->IsOpen()) state.SkipWithError("the console opened");
  state.counters["per"] = 1;
}

void RunKeyStateRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(IsKeyJustUp(kConsoleKey, true));
  state.counters["per"] = 1;
}

void RunTab(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<std::string> names = Console->Candidates(kTabbedWord);
    found = names.size();
    benchmark::DoNotOptimize(names.data());
  }
  // An empty list would give a fast time that means nothing, so it fails the case.
  if (found == 0) state.SkipWithError("Tab found nothing");
  state.counters["per"] = 1;
}

void RunSortedLookup(benchmark::State& state) {
  const std::string prefix = kTabbedWord;
  for (auto _ : state) {
    std::vector<std::string> names;
    // Names with one prefix lie together in sorted order, so the search finds the first and the
    // walk ends at the first name without it. The namespace entry "PED" sorts before "PED." and is
    // left out.
    for (auto name = std::lower_bound(SortedNames.begin(), SortedNames.end(), prefix);
         name != SortedNames.end() && name->compare(0, prefix.size(), prefix) == 0; ++name) {
      names.push_back(name->substr(prefix.size()));
    }
    benchmark::DoNotOptimize(names.data());
  }
  state.counters["per"] = 1;
}

// Each pass starts with a new LineRun, so no result lines carry over from the pass before. After
// SkipWithError the loop must be left at once, hence the returns inside it.
void RunLine(benchmark::State& state, const char* code, std::size_t wantedLines) {
  std::string error;
  std::string trace;
  for (auto _ : state) {
    LineRun run;
    run.code = code;
    if (!TableScript->RunConsoleStep(RunLineInState, &run, error, trace)) return state.SkipWithError(error.c_str());
    if (run.results.lines.size() != wantedLines) return state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(run.results.lines.data());
  }
  state.counters["per"] = 1;
}

// Every native as "NS.NAME" and every global of a script's state, sorted.
void MakeSortedNames() {
  for (const auto& space : RealDatabase->namespaces) {
    SortedNames.push_back(space.first);
    for (const auto& native : space.second) SortedNames.push_back(space.first + "." + native.first);
  }
  lua_State* L = TableScript->State();
  lua_pushnil(L);
  // lua_next needs the previous key on top of the stack, so only the value is popped. The type is
  // tested first because lua_tostring would turn a number key into a string in place and upset the
  // traversal.
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TSTRING) SortedNames.emplace_back(lua_tostring(L, -1));
  }
  std::sort(SortedNames.begin(), SortedNames.end());
}

}  // namespace

void RegisterConsoleCases(Results& results, const Options& options) {
  TableScript = std::make_unique<LuaScript>(WriteScript("console_table", kBigTable));
  TableScript->Load();
  std::string path = std::filesystem::absolute(options.database).string();
  RealDatabase = std::make_unique<class NativeDB>(path);
  // Without a database the console is still built, on an unloaded one, and only the two Tab cases
  // are skipped.
  bool loaded = std::filesystem::exists(path) && RealDatabase->Load() == 0;
  Console = std::make_unique<LuaConsole>(kConsoleKey, "Tarvik/bench_console_history.txt", *RealDatabase);
  Configure(benchmark::RegisterBenchmark("console_closed", RunClosedFrame), options);
  Configure(benchmark::RegisterBenchmark("console_key_read", RunKeyStateRead), options);
  if (loaded) {
    MakeSortedNames();
    Configure(benchmark::RegisterBenchmark("console_tab", RunTab), options);
    Configure(benchmark::RegisterBenchmark("console_sorted_lookup", RunSortedLookup), options);
  } else {
    results.Skip("console_tab", "no " + options.database);
    results.Skip("console_sorted_lookup", "no " + options.database);
  }
  // "{", 50 fields of 3 lines, "... 9950 more", "}".
  Configure(benchmark::RegisterBenchmark("console_big_table", [](benchmark::State& state) {
    // 153 lines in all: each shown entry is itself a table with one field, which takes an opening,
    // a field and a closing line.
    RunLine(state, "=big", 1 + 50 * 3 + 2);
  }), options);
  Configure(benchmark::RegisterBenchmark("console_table_size", [](benchmark::State& state) {
    RunLine(state, "=#big", 1);
  }), options);
}

// Has to run after the last benchmark. The test for null covers a run in which the cases were not
// registered.
void ReleaseConsoleCases() {
  if (Console != nullptr) Console->Shutdown();
  Console.reset();
  TableScript.reset();
  RealDatabase.reset();
}
