// Loading the real native database against reading the same file and
// parsing it with the JSON library, the least any loader has to do.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "natives/native_db.h"
#include "suite.h"

namespace {

// Each pass builds a new database object, so each load starts from nothing; making and destroying
// the object is timed along with it.
void RunDatabaseLoad(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    class NativeDB database(path);
    std::int32_t result = database.Load();
    if (result != 0) return state.SkipWithError(("the database did not load: " + std::to_string(result)).c_str());
    benchmark::DoNotOptimize(database.count);
  }
  state.counters["per"] = 1;
}

void RunDatabaseParse(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    // The file is opened and read again in each pass, so that reading counts here as well as
    // parsing.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The false turns exceptions off: bad JSON gives a discarded value, which the next line tests.
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) return state.SkipWithError("the database is not JSON");
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["per"] = 1;
}

}  // namespace

void RegisterDatabaseCases(Results& results, const Options& options) {
  const std::string path = std::filesystem::absolute(options.database).string();
  if (!std::filesystem::exists(path)) {
    results.Skip("database_load", "no " + options.database);
    results.Skip("database_parse", "no " + options.database);
    return;
  }
  // The path is captured by value, because the benchmark runs after this function has returned and
  // its local is gone.
  Configure(benchmark::RegisterBenchmark("database_load", [path](benchmark::State& state) {
    RunDatabaseLoad(state, path);
  }), options);
  Configure(benchmark::RegisterBenchmark("database_parse", [path](benchmark::State& state) {
    RunDatabaseParse(state, path);
  }), options);
}
