// A fresh temporary game folder and a tarvik-host run inside it, for tests
// that check what a player would see: log lines, files on disk, native calls.
// The same scenarios run against the Linux build and, when the environment
// names a Windows build (TARVIK_WINDOWS_BIN), against Tarvik.asi in
// tarvik-host.exe under Wine.
#pragma once

#include <string>
#include <vector>

// True when the scenarios run against the Windows build.
bool WindowsBuild();
// The plugin's own spelling of a path in its folder, as its records show it:
// "Scripts/a.lua" is "./Tarvik/Scripts/a.lua" on Linux, ".\Tarvik\Scripts\a.lua" on Windows.
std::string PluginPath(const std::string& relative);
// A text file's bytes as the plugin writes them: line feeds become CR LF on Windows.
std::string PlatformText(const std::string& text);
// Whether the plugin under test finds a libcurl: on Windows, the players' zip's
// libcurl-x64.dll, which every game folder then holds, as a player's does.
bool LibcurlAvailable();
// The bytes of a file anywhere (a fixture, a trace), or "" when it cannot be read.
std::string ReadFile(const std::string& path);
// A well-behaved script beside a failing one: prints "good tick N" at every
// tick and "good stop" when it stops.
extern const char kGoodScript[];
// Lua that defines spin_real_time(seconds): a busy wait on the system's
// monotonic clock (the one the plugin's own timings read), for scripts that
// must take a known stretch of real time. os.clock() is the process's
// processor time, which a loaded machine stretches and other threads shorten.
extern const char kRealTimeSpin[];

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
  std::vector<std::string> lines;

  // Index of the first line containing text at or after from, or -1.
  int Find(const std::string& text, int from = 0) const;
  int Count(const std::string& text) const;
};

class GameFolder {
 public:
  GameFolder();
  ~GameFolder();
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  const std::string& Path() const { return root_; }
  // Writes a file relative to the game folder, creating its folders.
  void Write(const std::string& relative, const std::string& content) const;
  void MakeFolder(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void Remove(const std::string& relative) const;
  bool IsFolder(const std::string& relative) const;
  // The names in a folder that end in ".tmp": what an interrupted write leaves.
  std::vector<std::string> TemporaryFiles(const std::string& relativeFolder) const;
  std::string Read(const std::string& relative) const;
  // Writes Tarvik/Scripts/name.
  void Script(const std::string& name, const std::string& code) const { Write("Tarvik/Scripts/" + name, code); }
  // Writes a script that holds every frame for ms milliseconds of real time,
  // as the game's frames take time, so that what the update worker finds
  // arrives while frames still run. Named to tick after the test's scripts.
  void PaceFrames(int ms) const;
  // Puts the test module tarvik_probe (tests/support/probe_module.cpp), as
  // built for the build under test, into Tarvik/Libs/C/; false when it is not built.
  bool InstallProbeModule() const;
  // Windows only: puts a library of the Windows build's bin/test-modules/
  // into Tarvik/Libs/C/; false when there is none.
  bool InstallTestModuleFile(const std::string& file) const;
  // Windows only: puts a libcurl-x64.dll that reports its loading on standard
  // output ("libcurl stand-in loaded") into the game folder, which the
  // system's library search reaches.
  bool InstallLoadReportingLibcurl() const;

  // Puts a LuaJIT built from the plugin's sources, patches and options but
  // without the build marker of the plugin's own where the plugin under test
  // finds its LuaJIT, and adds what a Run needs for that to its arguments
  // and environment; false when it is not built. Returns the stand-in's path.
  bool InstallForeignLuaJit(std::vector<std::string>& arguments, std::vector<std::string>& environment,
                            std::string& standIn) const;

  // Runs tarvik-host with these arguments inside the folder; environment
  // entries ("NAME=value") come before the inherited ones, so they win.
  RunResult Run(const std::vector<std::string>& arguments = {},
                const std::vector<std::string>& environment = {}) const;
  // Later runs start tarvik-host through this command (setpriv and its
  // options, for example), which runs the words after it.
  void RunThrough(std::vector<std::string> command) { runThrough_ = std::move(command); }

 private:
  std::string root_;
  std::vector<std::string> runThrough_;
};
