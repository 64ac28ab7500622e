// The whole plugin's start-up in the substitute host: tarvik-host runs one
// frame in a game folder whose settings keep auto_updates off, timed as a
// whole process, and once more with the dynamic loader reporting every
// library it loads, to tell whether start-up loaded libcurl. What loading
// libcurl alone costs is timed in a child process of the suite's own. The
// same start in a folder with the real native database, which the start
// before left unchanged, tells what the database costs a start: the
// difference, set against reading and parsing the file.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "suite.h"

namespace fs = std::filesystem;

namespace {

// Runs tarvik-host for one frame in folder; false when it did not exit with 0.
bool RunHost(const fs::path& folder, const char* loaderLog) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    if (loaderLog != nullptr) {
      setenv("LD_DEBUG", "files", 1);
      setenv("LD_DEBUG_OUTPUT", loaderLog, 1);
    }
    execl(TARVIK_RUNNER, TARVIK_RUNNER, "--plugin", TARVIK_PLUGIN, "--frames", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LayOut(const fs::path& folder, const std::string& database = {}) {
  std::error_code failed;
  fs::remove_all(folder, failed);
  fs::create_directories(folder / "Tarvik" / "Scripts", failed);
  if (failed) return false;
  std::ofstream(folder / "Tarvik" / "Settings.json") << "{\"auto_updates\": false}\n";
  std::ofstream(folder / "Tarvik" / "Scripts" / "tick.lua") << "return {OnTick = function() end}\n";
  fs::path natives = folder / "Tarvik" / "Natives.json";
  if (database.empty()) return static_cast<bool>(std::ofstream(natives) << "{}\n");
  fs::copy_file(database, natives, failed);
  return !failed;
}

// The loader writes its report to PREFIX.PID; any line naming libcurl
// means the process loaded it.
bool LoaderLoadedCurl(const fs::path& folder, const std::string& prefix) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(prefix + ".", 0) != 0) continue;
    std::ifstream report(entry.path());
    std::string line;
    while (std::getline(report, line)) {
      if (line.find("file=libcurl") != std::string::npos) return true;
    }
  }
  return false;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Nanoseconds a fresh child of this process takes to load libcurl as the
// plugin does; negative when it cannot be loaded.
double CurlLoadTime() {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    auto start = std::chrono::steady_clock::now();
    void* curl = dlopen("libcurl.so.4", RTLD_NOW);
    double nanoseconds = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (curl == nullptr) nanoseconds = -1;
    ssize_t written = write(pipeEnds[1], &nanoseconds, sizeof nanoseconds);
    _exit(written == sizeof nanoseconds ? 0 : 1);
  }
  close(pipeEnds[1]);
  double nanoseconds = -1;
  if (child < 0 || read(pipeEnds[0], &nanoseconds, sizeof nanoseconds) != sizeof nanoseconds) nanoseconds = -1;
  close(pipeEnds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return nanoseconds;
}

std::string CurlRemark(bool loaded, int runs) {
  if (!loaded) return "no libcurl load";
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(CurlLoadTime());
  double median = Median(times);
  if (median < 0) return "loads libcurl";
  char text[64];
  std::snprintf(text, sizeof text, "loads libcurl (%.1f ms of it)", median / 1e6);
  return text;
}

// Nanoseconds one run of tarvik-host in folder takes; negative when it failed.
double TimeHost(const fs::path& folder) {
  auto start = std::chrono::steady_clock::now();
  if (!RunHost(folder, nullptr)) return -1;
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The folder with the real database, after one start that wrote its
// definitions; empty when there is no database to measure with.
fs::path LayOutRealDatabase(Results& results, const Options& options) {
  const char* name = "host_startup_database";
  if (!fs::exists(options.database)) {
    results.Skip(name, "no " + options.database);
    return {};
  }
  fs::path folder = fs::temp_directory_path() / ("tarvik-bench-host-database-" + std::to_string(::getpid()));
  if (!LayOut(folder, options.database)) {
    results.Fail(name, "cannot lay out " + folder.string());
    return {};
  }
  if (!RunHost(folder, nullptr)) {
    results.Fail(name, "tarvik-host did not exit cleanly");
    return {};
  }
  return folder;
}

}  // namespace

void MeasureHostStartup(Results& results, const Options& options) {
  fs::path folder = fs::temp_directory_path() / ("tarvik-bench-host-" + std::to_string(::getpid()));
  if (!LayOut(folder)) return results.Fail("host_startup", "cannot lay out " + folder.string());
  fs::path databaseFolder = LayOutRealDatabase(results, options);
  // Alternating, so that both starts meet the same machine.
  std::vector<double> times;
  std::vector<double> databaseTimes;
  int runs = options.shortMode ? 1 : options.repetitions;
  for (int i = 0; i < runs; ++i) {
    times.push_back(TimeHost(folder));
    if (times.back() < 0) return results.Fail("host_startup", "tarvik-host did not exit cleanly");
    if (databaseFolder.empty()) continue;
    databaseTimes.push_back(TimeHost(databaseFolder));
    if (databaseTimes.back() < 0) return results.Fail("host_startup_database", "tarvik-host did not exit cleanly");
  }
  std::string loaderLog = (folder / "loader").string();
  if (!RunHost(folder, loaderLog.c_str())) return results.Fail("host_startup", "tarvik-host did not exit cleanly");
  bool curl = LoaderLoadedCurl(folder, "loader");
  results.Set("host_startup", Median(times), CurlRemark(curl, runs));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (databaseFolder.empty()) return;
  double database = Median(databaseTimes);
  char remark[64];
  std::snprintf(remark, sizeof remark, "%.1f ms in all", database / 1e6);
  results.Set("host_startup_database", database - Median(times), remark);
  fs::remove_all(databaseFolder, ignored);
}
