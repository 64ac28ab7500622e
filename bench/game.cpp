// The suite's game folder and the substitute host's answers to the bench
// natives: int natives answer 42, PED3 one handle, NEWPED3 a new handle at
// every call, VEC3 the vector (1.5, 2.5, 3.5).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_natives.h"
#include "core/logging.h"
#include "runtime/hang_guard.h"
#include "host/host.h"
#include "natives/native_db.h"
#include "suite.h"

namespace fs = std::filesystem;

namespace {

// GameFolder is an absolute path, so it stays valid when the working directory changes.
// StartFolder is where TearDownGame goes back to.
fs::path GameFolder;
fs::path StartFolder;

// One row gives a native's entry in Natives.json. The answers the host gives are set apart from
// it, in SetHostAnswers, and have to agree with the return type here.
struct BenchNative {
  const char* name;
  std::uint64_t hash;
  const char* returns;
  int params;
  const char* firstParam;  // the others are int
};

const BenchNative kBenchNatives[] = {
    {"INT0", BENCH_INT0, "int", 0, "int"},        {"INT3", BENCH_INT3, "int", 3, "int"},
    {"INT8", BENCH_INT8, "int", 8, "int"},        {"PED3", BENCH_PED3, "Ped", 3, "int"},
    {"NEWPED3", BENCH_NEWPED3, "Ped", 3, "int"},  {"VEC3", BENCH_VEC3, "Vector3", 3, "int"},
    {"PEDARG3", BENCH_PEDARG3, "int", 3, "Ped"},
};

// Sixteen digits with leading zeros, so BENCH_INT3 becomes "0x0000B0000000A003". The cast makes
// the argument match %llX whatever type uint64_t is.
std::string HashText(std::uint64_t hash) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(hash));
  return text;
}

std::string NativesJson() {
  std::ostringstream json;
  json << "{\n  \"BENCH\": {\n";
  bool first = true;
  for (const BenchNative& native : kBenchNatives) {
    json << (first ? "" : ",\n") << "    \"" << HashText(native.hash) << "\": {\"name\": \"" << native.name
         << "\", \"build\": \"1207\", \"return_type\": \"" << native.returns << "\", \"params\": [";
    for (int i = 0; i < native.params; ++i) {
      // Only parameter 0 takes its type from the row: PEDARG3 comes out as Ped, int, int. A native
      // with no parameters never reads firstParam.
      json << (i ? ", " : "") << "{\"name\": \"p" << i << "\", \"type\": \"" << (i ? "int" : native.firstParam) << "\"}";
    }
    json << "]}";
    first = false;
  }
  json << "\n  }\n}\n";
  return json.str();
}

// The FFI floor: the same host calls as the C floor, made through LuaJIT's
// FFI from Lua functions, called as FFI:INT3(a, b, c).
std::string FfiFloorModule() {
  std::ostringstream lua;
  // ffi.C finds the host functions among the symbols of the running process. The result slot is
  // declared int64_t so that it is read as signed, and tonumber turns the boxed 64-bit value into
  // a plain Lua number.
  lua << "local ffi = require(\"ffi\")\n"
         "ffi.cdef[[\nvoid nativeInit(uint64_t hash);\nvoid nativePush64(uint64_t value);\n"
         "int64_t* nativeCall(void);\n]]\n"
         "local C = ffi.C\nlocal M = {}\n";
  // The hash is written in decimal, which Lua reads as a double. The bench hashes fit in 48 bits,
  // below the 53 a double holds exactly, so none is rounded on its way to uint64_t.
  lua << "function M:INT0() C.nativeInit(" << BENCH_INT0 << ") return tonumber(C.nativeCall()[0]) end\n";
  lua << "function M:INT3(a, b, c) C.nativeInit(" << BENCH_INT3
      << ") C.nativePush64(a) C.nativePush64(b) C.nativePush64(c) return tonumber(C.nativeCall()[0]) end\n";
  lua << "function M:INT8(a, b, c, d, e, f, g, h) C.nativeInit(" << BENCH_INT8 << ")\n"
         "  C.nativePush64(a) C.nativePush64(b) C.nativePush64(c) C.nativePush64(d)\n"
         "  C.nativePush64(e) C.nativePush64(f) C.nativePush64(g) C.nativePush64(h)\n"
         "  return tonumber(C.nativeCall()[0])\nend\n";
  lua << "return M\n";
  return lua.str();
}

bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return static_cast<bool>(file);
}

// The float's bits go in the low half of the word and the high half is zero: 1.5f gives
// 0x3FC00000. A vector result takes one such word for each component.
std::uint64_t FloatWord(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void SetHostAnswers() {
  host::AllowNativesFromCurrentThread();
  host::SetRecording(false);
  for (std::uint64_t hash : {BENCH_INT0, BENCH_INT3, BENCH_INT8, BENCH_PEDARG3}) {
    host::SetNativeResult(hash, {BENCH_INT_RESULT});
  }
  host::SetNativeResult(BENCH_PED3, {0x1234});
  // The lambda is mutable because it keeps the counter between calls: the first handle is 0x10000,
  // the next 0x10001. The mask keeps handles within 31 bits, so they stay positive as signed
  // 32-bit integers.
  host::SetNativeHandler(BENCH_NEWPED3, [next = std::uint64_t{0x10000}](const std::uint64_t*, int, std::uint64_t* result) mutable {
    result[0] = next++ & 0x7FFFFFFF;
  });
  host::SetNativeResult(BENCH_VEC3, {FloatWord(1.5f), FloatWord(2.5f), FloatWord(3.5f)});
}

void QuietLogging() {
  el::Configurations conf;
  conf.setToDefault();
  conf.set(el::Level::Global, el::ConfigurationType::ToStandardOutput, "false");
  conf.set(el::Level::Global, el::ConfigurationType::ToFile, "false");
  // Must come after the Global lines, because setting Global sets every level and would switch
  // this one off again. Errors alone reach the file, which is what LogTail relies on.
  conf.set(el::Level::Error, el::ConfigurationType::ToFile, "true");
  conf.set(el::Level::Global, el::ConfigurationType::Filename, (GameFolder / "Tarvik" / "bench.log").string());
  el::Loggers::reconfigureLogger("default", conf);
}

}  // namespace

// Short mode wins over fixedIterations. Otherwise a case gets either a fixed count or a minimum
// time, since Google Benchmark does not accept both on one case.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* bench, const Options& options,
                                          int fixedIterations) {
  bench->Unit(benchmark::kNanosecond)->UseRealTime();
  if (options.shortMode) return bench->Iterations(2)->Repetitions(1);
  if (fixedIterations > 0) bench->Iterations(fixedIterations);
  else bench->MinTime(0.1);
  return bench->Repetitions(options.repetitions)->ReportAggregatesOnly(true);
}

bool SetUpGame(std::string& error) {
  StartFolder = fs::current_path();
  GameFolder = fs::temp_directory_path() / ("tarvik-bench-" + std::to_string(::getpid()));
  std::error_code failed;
  // A folder left behind under the same process id would mix its files with the new ones.
  fs::remove_all(GameFolder, failed);
  fs::create_directories(GameFolder / "Tarvik" / "Scripts", failed);
  fs::create_directories(GameFolder / "Tarvik" / "Libs" / "C", failed);
  // The file name matters: require("tarvik_floor") looks for a library of that name and calls its
  // luaopen_tarvik_floor.
  fs::copy_file(TARVIK_BENCH_FLOOR, GameFolder / "Tarvik" / "Libs" / "C" / "tarvik_floor.so", failed);
  if (failed) {
    error = "cannot lay out " + GameFolder.string() + ": " + failed.message();
    return false;
  }
  // An old name of INT3, as a database replacement would have kept it.
  const char kOldNames[] = R"({"format": 1, "generation": 2, "names": [{"namespace": "BENCH", "name": "_INT3_OLD",
      "hash": "0x0000B0000000A003", "seen": "2027-01-01", "generation": 1}]})";
  if (!WriteFile(GameFolder / "Tarvik" / "Natives.json", NativesJson()) ||
      !WriteFile(GameFolder / "Tarvik" / "NativeNames.json", kOldNames) ||
      !WriteFile(GameFolder / "Tarvik" / "Libs" / "bench_ffi.lua", FfiFloorModule())) {
    error = "cannot write into " + GameFolder.string();
    return false;
  }
  // From here on relative paths mean the game folder; WriteScript depends on it. The files have to
  // be in place before the load below.
  fs::current_path(GameFolder);
  QuietLogging();
  std::int32_t loaded = NativeDB.Load();
  if (loaded != 0) {
    error = "the bench natives did not load: " + std::to_string(loaded);
    return false;
  }
  SetHostAnswers();
  // Scripts run watched, as in the game with the default limit.
  StartHangGuard(5000);
  return true;
}

// Also called when SetUpGame failed part of the way, so errors are ignored. The working directory
// is changed back before the folder it pointed to is removed.
void TearDownGame() {
  StopHangGuard();
  std::error_code ignored;
  fs::current_path(StartFolder, ignored);
  fs::remove_all(GameFolder, ignored);
}

// Works only between SetUpGame and TearDownGame, as the path is relative. A second script of the
// same name replaces the first, so each case needs its own.
std::string WriteScript(const std::string& name, const std::string& code) {
  std::string path = "./Tarvik/Scripts/" + name + ".lua";
  WriteFile(path, code);
  return path;
}

// All cases write to one log, so this is the latest error, asked for right after a failure. A log
// that does not exist reads as empty and gives the fallback text.
std::string LogTail() {
  std::ifstream file(GameFolder / "Tarvik" / "bench.log");
  std::string line;
  std::string last;
  while (std::getline(file, line)) last = line;
  return last.empty() ? "no error was logged" : last;
}
