// The parts of the benchmark suite: its game folder in the substitute host,
// the groups of cases, and how every case is run (full or short).
#pragma once

#include <string>

#include <benchmark/benchmark.h>

#include "results.h"

struct Options {
  // A few iterations of every case, once: keeps the suite working, measures nothing.
  bool shortMode = false;
  int repetitions = 15;
  // The real native database; by default the shared fixture beside the repository.
  std::string database = TARVIK_SHARED_FIXTURES "/natives.json";
};

// Full runs take the median of several repetitions of at least 0.1 s each,
// or of fixedIterations iterations each when that is not 0.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* bench, const Options& options,
                                          int fixedIterations = 0);

// A temporary game folder, made the current directory: Tarvik/Scripts/,
// Tarvik/Libs/ with the FFI floor, Tarvik/Libs/C/ with the C floor and
// Tarvik/Natives.json with the bench natives, which the process's database
// loads and the substitute host answers. Log records of level ERROR go to
// Tarvik/bench.log, nothing to the console.
bool SetUpGame(std::string& error);
void TearDownGame();
// Writes Tarvik/Scripts/NAME.lua and returns its path as a script sees it.
std::string WriteScript(const std::string& name, const std::string& code);
// The last lines of Tarvik/bench.log, to explain a failed case.
std::string LogTail();

// Every case sets the counter "per", the operations in one iteration (1 where
// an iteration is one), so that every run carries the same counters, as
// Google Benchmark's CSV output (--benchmark_out_format=csv) requires.
void RegisterCallCases(const Options& options);
void RegisterStateCases(const Options& options);
void RegisterDatabaseCases(Results& results, const Options& options);
void RegisterTarvikCases(const Options& options);
void RegisterConsoleCases(Results& results, const Options& options);
// Measurements outside Google Benchmark (memory, the host's start-up).
void MeasureHandleMemory(Results& results, const Options& options);
void MeasureStateMemory(Results& results);
void MeasureHostStartup(Results& results, const Options& options);
// Releases the Lua states the state cases keep, before the game folder goes.
void ReleaseStateCases();
void ReleaseTarvikCases();
void ReleaseConsoleCases();
