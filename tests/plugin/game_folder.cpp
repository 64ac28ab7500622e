// GameFolder: temporary folders and tarvik-host runs for the plugin tests.
#include "game_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX has programs declare this variable themselves. Run copies it into the child's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The Windows build's bin folder, or empty for the Linux build.
std::string WindowsBin() {
  const char* bin = std::getenv("TARVIK_WINDOWS_BIN");
  // An unset variable gives a null pointer, which must not reach std::string. Set but empty counts
  // as unset, so both mean the Linux build.
  return bin != nullptr ? bin : "";
}

// A Linux path as the Windows side sees it: drive Z: is the root folder.
std::string WindowsPath(const std::string& path) {
  // The path must be absolute: "/tmp/a" becomes "Z:\tmp\a".
  std::string converted = "Z:" + path;
  for (char& c : converted) c = c == '/' ? '\\' : c;
  return converted;
}

// The runner's command line before the scenario's own flags.
std::vector<std::string> RunnerCommand() {
  std::string bin = WindowsBin();
  if (bin.empty()) return {TARVIK_RUNNER, "--plugin", TARVIK_PLUGIN};
  return {"wine", bin + "/tarvik-host.exe", "--plugin", WindowsPath(bin + "/Tarvik.asi")};
}

// Wine headless and quiet, in the private prefix beside the Windows build.
std::vector<std::string> RunnerEnvironment() {
  std::string bin = WindowsBin();
  if (bin.empty()) return {};
  // The empty override turns mscoree and mshtml off, so Wine does not stop to offer its Mono and
  // Gecko installers. The empty display variables keep it from opening windows on the desktop.
  return {"WINEPREFIX=" + (fs::path(bin).parent_path() / "wine-prefix").string(), "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=", "WAYLAND_DISPLAY="};
}

}  // namespace

bool WindowsBuild() { return !WindowsBin().empty(); }

// Spells a path as the plugin's messages do: "Definitions/" gives "./Tarvik/Definitions/" on Linux
// and ".\Tarvik\Definitions\" on Windows.
std::string PluginPath(const std::string& relative) {
  std::string path = "./Tarvik/" + relative;
  if (WindowsBuild()) {
    for (char& c : path) c = c == '/' ? '\\' : c;
  }
  return path;
}

// Turns text with plain LF line ends into what the Windows build writes. The input must not hold
// CR LF already, or the CR would be doubled.
std::string PlatformText(const std::string& text) {
  if (!WindowsBuild()) return text;
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

namespace {

// The players' zip's libcurl-x64.dll, unpacked beside the Windows build by the
// tests' set-up (tests/CMakeLists.txt).
fs::path ZipLibcurl() { return fs::path(WindowsBin()).parent_path() / "players-zip" / "libcurl-x64.dll"; }

}  // namespace

bool LibcurlAvailable() { return !WindowsBuild() || fs::exists(ZipLibcurl()); }

// Returns the index of the first matching line at or after from, or -1. The line at from is
// searched too, and a negative from means the start, so an earlier result can be passed on even
// when it was -1.
int RunResult::Find(const std::string& text, int from) const {
  for (int i = from < 0 ? 0 : from; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return -1;
}

// Counts lines, not occurrences: a line that holds the text twice adds 1.
int RunResult::Count(const std::string& text) const {
  int count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

GameFolder::GameFolder() {
  std::string pattern = (fs::temp_directory_path() / "tarvik-game-XXXXXX").string();
  // mkdtemp replaces the six X's in the buffer itself, so it needs the string's own writable data.
  // When it fails, root_ stays empty, which the rest of the constructor and the destructor check
  // for.
  char* made = mkdtemp(pattern.data());
  root_ = made != nullptr ? made : "";
  // The game folder of a player who unpacked the zip holds libcurl-x64.dll;
  // the plugin's LoadLibraryA finds it there, in the current folder.
  if (!root_.empty() && WindowsBuild() && LibcurlAvailable()) {
    std::error_code ignored;
    fs::copy_file(ZipLibcurl(), fs::path(root_) / "libcurl-x64.dll", ignored);
  }
}

// The error code form keeps a failed removal from throwing out of a destructor.
GameFolder::~GameFolder() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

void GameFolder::Write(const std::string& relative, const std::string& content) const {
  fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // when Write returns. An existing file is replaced, and binary mode keeps the bytes as given.
  std::ofstream(path, std::ios::binary) << content;
}

void GameFolder::MakeFolder(const std::string& relative) const { fs::create_directories(fs::path(root_) / relative); }

bool GameFolder::Exists(const std::string& relative) const { return fs::exists(fs::path(root_) / relative); }

std::vector<std::string> GameFolder::TemporaryFiles(const std::string& relativeFolder) const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code a folder that does not exist gives an empty list and no exception.
  for (const auto& entry : fs::directory_iterator(fs::path(root_) / relativeFolder, error)) {
    std::string name = entry.path().filename().string();
    // The size check keeps the comparison in range and passes over a file named just ".tmp".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

void GameFolder::Remove(const std::string& relative) const {
  std::error_code ignored;
  fs::remove(fs::path(root_) / relative, ignored);
}

bool GameFolder::IsFolder(const std::string& relative) const { return fs::is_directory(fs::path(root_) / relative); }

// A file that is missing or cannot be opened reads as an empty string, so callers that must tell
// the two apart use Exists.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

const char kGoodScript[] = R"(
local ticks = 0
return {
  OnTick = function() ticks = ticks + 1; print("good tick " .. ticks) end,
  OnStop = function() print("good stop") end,
})";

std::string GameFolder::Read(const std::string& relative) const { return ReadFile((fs::path(root_) / relative).string()); }

// Defines a local function, so the code that uses it must be appended to the same chunk. It waits
// by polling a clock that runs on in real time and never yields, so the tick that calls it really
// lasts that long.
const char kRealTimeSpin[] = R"(
local spin_real_time
do
  local ffi = require("ffi")
  local now
  if ffi.os == "Windows" then
    ffi.cdef[[
      int QueryPerformanceCounter(int64_t* count);
      int QueryPerformanceFrequency(int64_t* frequency);
    ]]
    local value = ffi.new("int64_t[1]")
    ffi.C.QueryPerformanceFrequency(value)
    local frequency = tonumber(value[0])
    now = function()
      ffi.C.QueryPerformanceCounter(value)
      return tonumber(value[0]) / frequency
    end
  else
    ffi.cdef[[
      struct spin_timespec { long tv_sec; long tv_nsec; };
      int clock_gettime(int clock, struct spin_timespec* now);
    ]]
    local value = ffi.new("struct spin_timespec")
    local CLOCK_MONOTONIC = 1
    now = function()
      ffi.C.clock_gettime(CLOCK_MONOTONIC, value)
      return tonumber(value.tv_sec) + tonumber(value.tv_nsec) * 1e-9
    end
  end
  spin_real_time = function(seconds)
    local stop = now() + seconds
    while now() < stop do end
  end
end
)";

// Makes each tick last at least ms milliseconds: 5 is written into the script as "5 / 1000", which
// Lua evaluates to 0.005 seconds.
void GameFolder::PaceFrames(int ms) const {
  Script("zz_pace.lua", std::string(kRealTimeSpin) + "local seconds = " + std::to_string(ms) + " / 1000\n" +
                            "return { OnTick = function() spin_real_time(seconds) end }\n");
}

bool GameFolder::InstallProbeModule() const {
  fs::path module = WindowsBuild() ? fs::path(WindowsBin()) / "tarvik_probe.dll" : fs::path(TARVIK_PROBE_MODULE);
  std::error_code error;
  fs::create_directories(fs::path(root_) / "Tarvik/Libs/C", error);
  // The module keeps its file name. copy_file does not overwrite here, so a second call for the
  // same folder returns false.
  return fs::copy_file(module, fs::path(root_) / "Tarvik/Libs/C" / module.filename(), error);
}

bool GameFolder::InstallTestModuleFile(const std::string& file) const {
  if (!WindowsBuild()) return false;
  std::error_code error;
  fs::create_directories(fs::path(root_) / "Tarvik/Libs/C", error);
  return fs::copy_file(fs::path(WindowsBin()) / "test-modules" / file, fs::path(root_) / "Tarvik/Libs/C" / file, error);
}

bool GameFolder::InstallLoadReportingLibcurl() const {
  std::error_code error;
  fs::path stand_in = fs::path(WindowsBin()) / "test-libs" / "libcurl-x64.dll";
  // In place of the zip's libcurl-x64.dll that every Windows game folder holds.
  return WindowsBuild() && fs::copy_file(stand_in, fs::path(root_) / "libcurl-x64.dll",
                                         fs::copy_options::overwrite_existing, error);
}

bool GameFolder::InstallForeignLuaJit(std::vector<std::string>& arguments, std::vector<std::string>& environment,
                                      std::string& standIn) const {
  std::error_code error;
  if (WindowsBuild()) {
    // The plugin loaded from the game folder finds lua51.dll beside it first.
    fs::path bin = WindowsBin();
    standIn = root_ + "/lua51.dll";
    if (!fs::copy_file(bin / "test-libs" / "lua51.dll", standIn, error)) return false;
    if (!fs::copy_file(bin / "Tarvik.asi", fs::path(root_) / "Tarvik.asi", error)) return false;
    // RunnerCommand already gives a --plugin, and Run puts these words after it, so this relies on
    // the host taking the later one.
    arguments.insert(arguments.end(), {"--plugin", WindowsPath(root_ + "/Tarvik.asi")});
    return true;
  }
  // The plugin's run path comes after the library path, which names the stand-in's folder.
  fs::path folder = fs::path(root_) / "foreign-luajit";
  fs::create_directories(folder, error);
  standIn = (folder / "libluajit-5.1.so.2").string();
  if (!fs::copy_file(TARVIK_FOREIGN_LUAJIT, standIn, error)) return false;
  environment.push_back("LD_LIBRARY_PATH=" + folder.string());
  return true;
}

// Starts the host in the game folder, waits for its end and returns its exit code with standard
// output and errors together. If it cannot be started, exitCode keeps its initial value and the
// output is empty.
RunResult GameFolder::Run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) const {
  std::string outputPath = root_ + "/.runner-output";
  // runThrough_ comes before the runner, so its first word, if there is one, is the program
  // started and the runner becomes its argument.
  std::vector<std::string> words = runThrough_;
  for (const std::string& word : RunnerCommand()) words.push_back(word);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, as envp does into variables below. Neither vector may
  // change once the pointers are taken. Both arrays end in a null pointer, as exec requires.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The caller's variables come first, then the runner's, then the inherited ones. A name can
  // appear twice, and this order relies on lookups taking the first match, as getenv does.
  std::vector<std::string> variables = environment;
  for (const std::string& variable : RunnerEnvironment()) variables.push_back(variable);
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order added: standard output must be the file before standard error is
  // made a copy of it. The two then share one file position, so their lines stay in the order
  // written.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());

  RunResult result;
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    // A run ended by a signal gives 128 plus its number, as shells do: an abort, signal 6, shows
    // as 134.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);

  std::ifstream output(outputPath, std::ios::binary);
  std::stringstream text;
  text << output.rdbuf();
  result.output = text.str();
  std::istringstream lines(result.output);
  // The Windows console's lines end in CR LF.
  for (std::string line; std::getline(lines, line);) {
    // Only lines loses the CR, so searches work alike on both builds; output keeps the raw bytes,
    // which is why whole outputs are compared through PlatformText.
    if (WindowsBuild() && !line.empty() && line.back() == '\r') line.pop_back();
    result.lines.push_back(line);
  }
  // Removed so that the folder holds only what the game and the test put there.
  fs::remove(outputPath);
  return result;
}
