// The benchmark suite: tarvik_bench [--short] [--database FILE] [Google Benchmark flags].
// Runs every case beside its floor in the same process and prints one table
// of medians, ratios and targets. --short runs each case a few iterations,
// once, so that the test command keeps the suite working; its times mean
// nothing. --database names the real native database (by default the shared
// fixture beside the repository; its cases are skipped when it is absent).
// Exits with 1 when a case failed.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "suite.h"

namespace {

Options ReadOptions(int& argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) {
      options.shortMode = true;
      continue;
    }
    if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc) {
      options.database = argv[++i];
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return options;
}

// Full runs interleave the repetitions of all cases in a random order, so that
// a case and its floor share the machine's slow and fast moments; a flag given
// on the command line comes later and wins.
std::vector<char*> BenchmarkArguments(int argc, char** argv, const Options& options) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments(argv, argv + argc);
  if (!options.shortMode) arguments.insert(arguments.begin() + 1, interleave);
  arguments.push_back(nullptr);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ReadOptions(argc, argv);
  std::vector<char*> arguments = BenchmarkArguments(argc, argv, options);
  int count = static_cast<int>(arguments.size()) - 1;
  benchmark::Initialize(&count, arguments.data());
  std::string error;
  if (!SetUpGame(error)) {
    std::cerr << "tarvik_bench: " << error << '\n';
    TearDownGame();
    return 1;
  }
  Results results;
  RegisterCallCases(options);
  RegisterStateCases(options);
  RegisterDatabaseCases(results, options);
  RegisterTarvikCases(options);
  RegisterConsoleCases(results, options);
  CollectingReporter reporter(results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  MeasureHandleMemory(results, options);
  MeasureStateMemory(results);
  ReleaseStateCases();
  ReleaseTarvikCases();
  ReleaseConsoleCases();
  TearDownGame();
  MeasureHostStartup(results, options);
  benchmark::Shutdown();

  PrintTable(results, options);
  std::vector<std::string> failures = results.Failures();
  for (const std::string& failure : failures) std::cerr << "tarvik_bench: " << failure << '\n';
  return failures.empty() ? 0 : 1;
}
