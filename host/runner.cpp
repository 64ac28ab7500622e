// tarvik-host: runs the plugin in the substitute host, with the current
// directory as the game folder. Loads the plugin library, calls its entry for
// process attach, runs frames with scripted key presses and holds, calls the
// entry for process detach and unloads the library; on the way it can dump
// and photograph what the menu natives drew. On Windows the system's loader
// calls the entry, as it does in the game.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/console_pause.h"
#include "host/definitions_command.h"
#include "host/host.h"
#include "host/key_hold.h"
#include "host/runner_options.h"
#include "host/screen_dump.h"
#include "platform/paths.h"
#include "platform/win32.h"

#include "host/screenshot.h"

#if defined(_WIN32)
#include <io.h>

#include "host/import_redirect.h"
#include "platform/file_names.h"
#include "platform/library_imports.h"
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr DWORD kStartTicks = 100000;

#if defined(_WIN32)
// The runner is run from the game folder, as Tarvik\tools\tarvik-host.exe of
// the players' zip: the plugin is the game folder's own Tarvik.asi.
std::string DefaultPluginPath() { return "Tarvik.asi"; }

// The longest path the wide functions take.
constexpr DWORD kLongestPath = 32768;

// The arguments in UTF-8, as the plugin and the platform layer take names:
// main's are in the ANSI code page, which cannot spell every folder's name.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  if (count == argc) {
    for (int i = 0; i < count; ++i) arguments[i] = platform::Utf8Name(wide[i]);
  }
  LocalFree(wide);
  return arguments;
}

std::string FullPath(const std::string& path) {
  std::wstring wide = platform::WideName(path);
  std::wstring full(kLongestPath, L'\0');
  DWORD length = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), kLongestPath, full.data(), nullptr);
  if (length == 0 || length >= kLongestPath) return path;
  full.resize(length);
  return platform::Utf8Name(full.c_str());
}

// The plugin's imports are looked for beside it first (lua51.dll in the game
// folder), which needs a full path; the host library the runner loaded from
// its own folder is already in the process and serves the plugin's imports.
HMODULE LoadBesideItsImports(const std::string& path) {
  std::wstring full = platform::WideName(FullPath(path));
  if (full.empty()) return nullptr;
  return LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string SystemText(DWORD error) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  text[length] = L'\0';
  std::string code = "error " + std::to_string(error);
  return length == 0 ? code : platform::Utf8Name(text) + " (" + code + ")";
}

std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Windows says only "module not found" when a library the plugin imports
// is missing: the runner names it.
std::string LoadFailure(const std::string& path, DWORD error) {
  if (error != ERROR_MOD_NOT_FOUND) return SystemText(error);
  std::string missing = platform::MissingImport(FullPath(path));
  std::string code = " (error " + std::to_string(error) + ")";
  if (missing.empty()) return "a library it needs is missing" + code;
  return missing + " was not found beside " + FileNameOf(path) + code;
}
#else
constexpr char kPluginFile[] = "libtarvik.so";

std::string SelfPath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length <= 0 ? "" : std::string(self, length);
}

std::FILE* OpenForAppending(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

std::string DefaultPluginPath() {
  std::string self = SelfPath();
  size_t folder = self.find_last_of('/');
  return folder == std::string::npos ? kPluginFile : self.substr(0, folder + 1) + kPluginFile;
}
#endif

#if defined(_WIN32)
// The game decides how time passes: the plugin's GetTickCount import is
// pointed at this frame clock once the plugin is loaded.
volatile LONG gameTicks = kStartTicks;

DWORD WINAPI GameTickCount() { return static_cast<DWORD>(InterlockedCompareExchange(&gameTicks, 0, 0)); }
void SetGameTicks(DWORD ticks) { InterlockedExchange(&gameTicks, static_cast<LONG>(ticks)); }

// LoadLibraryA runs the plugin's entry for process attach under the loader.
void* LoadPlugin(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!platform::FileAttributes(path, data)) {
    std::fprintf(stderr,
                 "tarvik-host: no plugin %s; run tarvik-host from the game folder (Tarvik\\tools\\tarvik-host.exe)"
                 " or name the plugin with --plugin PATH\n",
                 path.c_str());
    return nullptr;
  }
  HMODULE plugin = LoadBesideItsImports(path);
  if (plugin == nullptr) {
    DWORD error = GetLastError();
    std::fprintf(stderr, "tarvik-host: cannot load %s: %s\n", path.c_str(), LoadFailure(path, error).c_str());
    return nullptr;
  }
  if (!RedirectImport(plugin, "kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&GameTickCount))) {
    std::fprintf(stderr, "tarvik-host: %s does not import GetTickCount; its clock follows the system's\n",
                 path.c_str());
  }
  return plugin;
}

// FreeLibrary runs the entry for process detach.
void UnloadPlugin(void* plugin) { FreeLibrary(static_cast<HMODULE>(plugin)); }

// The system ends every other thread, then runs the entry for process detach
// with reserved set, under the loader's lock.
[[noreturn]] void ExitWithPlugin(void*) { ExitProcess(0); }

// For a function the plugin exports: the loader runs the entry for process
// attach as it always does, which only registers the script; the plugin
// knows not to finish what it never started when it is unloaded.
void* OpenPluginLibrary(const std::string& path) { return LoadPlugin(path); }
void* PluginFunction(void* plugin, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(plugin), name));
}
void ClosePluginLibrary(void* plugin) { UnloadPlugin(plugin); }

int KeepReportStream() { return _dup(2); }
std::FILE* OpenForAppending(const std::string& path) { return platform::OpenFile(path, "ab"); }
void Report(int stream, const std::string& text) { _write(stream, text.data(), static_cast<unsigned>(text.size())); }
bool IsOpen(int descriptor) { return _get_osfhandle(descriptor) != -1; }

// TARVIK_HOST_WITHOUT_CONSOLE=1 runs the game as the real one runs, a window
// program without a console, so that the plugin creates its own; the runner
// reports whether the process has a console while the plugin is loaded, and
// after, and the input modes and close command of the console the plugin made.
bool RunsWithoutConsole() {
  const char* value = std::getenv("TARVIK_HOST_WITHOUT_CONSOLE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// "yes" when the process has a console: its output device opens.
std::string HasConsole() {
  HANDLE output = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (output == INVALID_HANDLE_VALUE) return "no";
  CloseHandle(output);
  return "yes";
}

// TARVIK_HOST_CTRL_C=1 also presses Ctrl+C in that console once the frames
// have run, and reports whether the game went on.
bool PressesCtrlC() {
  const char* value = std::getenv("TARVIK_HOST_CTRL_C");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The thread on which the system runs the console's handlers, kept by the
// first of them, so that the runner can wait until they have all run.
HANDLE ctrlThread = nullptr;
HANDLE ctrlSeen = nullptr;

BOOL WINAPI NoteCtrlEvent(DWORD) {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &ctrlThread, SYNCHRONIZE, FALSE, 0);
  SetEvent(ctrlSeen);
  return FALSE;  // on to the handlers registered before, the plugin's among them
}

// Presses Ctrl+C in the process's console. A handler registered last runs
// first, so the runner's sees the event and passes it on; if no handler takes
// it, the system's ends the process and nothing is reported.
std::string PressCtrlC() {
  ctrlSeen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(NoteCtrlEvent, TRUE);
  std::string outcome = "not sent";
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    outcome = "not delivered";
    if (WaitForSingleObject(ctrlSeen, 10000) == WAIT_OBJECT_0 && ctrlThread != nullptr) {
      outcome = WaitForSingleObject(ctrlThread, 10000) == WAIT_OBJECT_0 ? "the game goes on" : "handlers still running";
      CloseHandle(ctrlThread);
    }
  }
  SetConsoleCtrlHandler(NoteCtrlEvent, FALSE);
  CloseHandle(ctrlSeen);
  return outcome;
}

// The console's input modes by name, as SetConsoleMode takes them.
struct ConsoleModeName {
  DWORD flag;
  const char* name;
};
constexpr ConsoleModeName kInputModeNames[] = {
    {ENABLE_PROCESSED_INPUT, "PROCESSED_INPUT"}, {ENABLE_LINE_INPUT, "LINE_INPUT"},
    {ENABLE_ECHO_INPUT, "ECHO_INPUT"},           {ENABLE_WINDOW_INPUT, "WINDOW_INPUT"},
    {ENABLE_MOUSE_INPUT, "MOUSE_INPUT"},         {ENABLE_INSERT_MODE, "INSERT_MODE"},
    {ENABLE_QUICK_EDIT_MODE, "QUICK_EDIT_MODE"}, {ENABLE_EXTENDED_FLAGS, "EXTENDED_FLAGS"},
    {ENABLE_AUTO_POSITION, "AUTO_POSITION"},     {ENABLE_VIRTUAL_TERMINAL_INPUT, "VIRTUAL_TERMINAL_INPUT"},
};

// The input modes set on the process's console, or "unknown" when they cannot be read.
std::string ConsoleInputModes() {
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return "unknown";
  DWORD mode = 0;
  BOOL read = GetConsoleMode(input, &mode);
  CloseHandle(input);
  if (!read) return "unknown";
  std::string names;
  for (const ConsoleModeName& entry : kInputModeNames) {
    if (mode & entry.flag) names += std::string(names.empty() ? "" : " ") + entry.name;
  }
  return names.empty() ? "none" : names;
}

// Whether the console window's system menu offers Close. Wine lends no process
// the menu of a window that another process owns (the console's is conhost's),
// so there it reads as unknown.
std::string ConsoleCloseCommand() {
  HWND window = GetConsoleWindow();
  if (window == nullptr) return "unknown (no console window)";
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return "unknown (its system menu cannot be read)";
  return GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) == static_cast<UINT>(-1) ? "removed" : "present";
}
#else
using DllEntry = BOOL (*)(HINSTANCE, DWORD, LPVOID);

void SetGameTicks(DWORD ticks) { PlatformSetTickCount(ticks); }

void* LoadPlugin(const std::string& path) {
  void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "tarvik-host: cannot load %s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  auto entry = reinterpret_cast<DllEntry>(dlsym(plugin, "DllMain"));
  if (entry == nullptr) {
    std::fprintf(stderr, "tarvik-host: %s has no DllMain\n", path.c_str());
    dlclose(plugin);
    return nullptr;
  }
  entry(plugin, DLL_PROCESS_ATTACH, nullptr);
  return plugin;
}

void UnloadPlugin(void* plugin) {
  auto entry = reinterpret_cast<DllEntry>(dlsym(plugin, "DllMain"));
  entry(plugin, DLL_PROCESS_DETACH, nullptr);
  dlclose(plugin);
}

// As at a Windows process exit: the entry runs for process detach with
// reserved set, and no other thread of the plugin's is left. A forked child
// has only the thread that forked it; the process ends with the child.
[[noreturn]] void ExitWithPlugin(void* plugin) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    auto entry = reinterpret_cast<DllEntry>(dlsym(plugin, "DllMain"));
    static int atExit = 1;
    entry(plugin, DLL_PROCESS_DETACH, &atExit);
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) _exit(1);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// For a function the plugin exports, without calling its entry.
void* OpenPluginLibrary(const std::string& path) {
  void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) std::fprintf(stderr, "tarvik-host: cannot load %s: %s\n", path.c_str(), dlerror());
  return plugin;
}
void* PluginFunction(void* plugin, const char* name) { return dlsym(plugin, name); }
void ClosePluginLibrary(void* plugin) { dlclose(plugin); }

int KeepReportStream() { return dup(STDERR_FILENO); }
void Report(int stream, const std::string& text) {
  if (write(stream, text.data(), text.size()) < 0) return;
}
bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }
#endif

void WriteTraceLine(std::FILE* trace, const host::NativeCall& call) {
  std::fprintf(trace, "%llu 0x%016llX", static_cast<unsigned long long>(call.frame),
               static_cast<unsigned long long>(call.hash));
  for (std::uint64_t slot : call.slots) std::fprintf(trace, " 0x%016llx", static_cast<unsigned long long>(slot));
  std::fputc('\n', trace);
}

// One frame about every 16 ms of the wall clock, as the game runs them, so
// that a debugger's client sees a live game; without --frames until killed.
void RunFramesInRealTime(const RunnerOptions& options) {
  auto next = std::chrono::steady_clock::now();
  for (std::uint64_t frame = 0; !options.framesGiven || frame < static_cast<std::uint64_t>(options.frames); ++frame) {
    host::RunFrames(1);
    next += std::chrono::milliseconds(16);
    std::this_thread::sleep_until(next);
  }
}

// Keeps the drawing of the frames to be photographed, and the notifications
// that may still be on screen in one of them.
class ScreenshotTaker {
 public:
  ScreenshotTaker(const std::vector<Screenshot>& shots, DWORD frameMs) : shots_(shots), frameMs_(frameMs) {
    for (const Screenshot& shot : shots) {
      frames_[shot.frame];
      lastFrame_ = std::max(lastFrame_, shot.frame);
    }
  }

  void See(std::uint64_t frame, const host::Drawing& drawing) {
    if (frame > lastFrame_) return;
    if (const auto* posted = std::get_if<host::PostedNotification>(&drawing)) {
      notifications_.push_back(TimedNotification{frame, *posted});
    }
    auto kept = frames_.find(frame);
    if (kept != frames_.end()) kept->second.calls.push_back(drawing);
  }

  // False when a picture could not be written or its frame never ran.
  bool Save(std::uint64_t framesRun, int reports) const {
    bool saved = true;
    for (const Screenshot& shot : shots_) {
      if (shot.frame >= framesRun) {
        Report(reports, "tarvik-host: frame " + std::to_string(shot.frame) + " was not run, no picture " + shot.file +
                            "\n");
        saved = false;
        continue;
      }
      std::string error;
      if (!SaveScreenshot(frames_.at(shot.frame), NotificationsShownAt(notifications_, shot.frame, frameMs_),
                          shot.file, error)) {
        Report(reports, "tarvik-host: " + error + "\n");
        saved = false;
      }
    }
    return saved;
  }

 private:
  std::vector<Screenshot> shots_;
  DWORD frameMs_;
  std::uint64_t lastFrame_ = 0;
  std::map<std::uint64_t, host::ScreenFrame> frames_;
  std::vector<TimedNotification> notifications_;
};

// --write-definitions: the plugin writes them, loaded but not started.
int RunDefinitionsCommand(const std::string& path, const std::string& folder) {
  void* plugin = OpenPluginLibrary(path);
  if (plugin == nullptr) return 1;
  auto write = reinterpret_cast<WriteDefinitionsFunction>(PluginFunction(plugin, kWriteDefinitionsExport));
  int result = 1;
  if (write != nullptr) {
    result = WriteDefinitionsCommand(write, folder);
  } else {
    std::fprintf(stderr, "tarvik-host: %s has no %s\n", path.c_str(), kWriteDefinitionsExport);
  }
  ClosePluginLibrary(plugin);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  KeepOwnConsoleOpenAtExit();
  // A long run must not grow a record nobody reads.
  host::SetRecording(false);
  RunnerOptions options;
  std::string error;
#if defined(_WIN32)
  std::vector<std::string> utf8Arguments = Utf8Arguments(argc, argv);
  std::vector<char*> utf8Pointers;
  for (std::string& argument : utf8Arguments) utf8Pointers.push_back(argument.data());
  utf8Pointers.push_back(nullptr);
  argv = utf8Pointers.data();
#endif
  if (!ParseRunnerOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tarvik-host: %s\n%s", error.c_str(), kRunnerUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kRunnerUsage, stdout);
    return 0;
  }
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();
  if (!options.definitionsDir.empty()) return RunDefinitionsCommand(options.plugin, options.definitionsDir);

  // Reports go to a stream of our own, so that they are written even when the
  // plugin closed the standard ones.
  int reports = KeepReportStream();
  bool outputWasOpen = IsOpen(STDOUT_FILENO);
  bool errorsWereOpen = IsOpen(STDERR_FILENO);

  std::FILE* trace = nullptr;
  if (!options.traceFile.empty()) {
    // Binary, so that the trace has the same bytes on every platform.
    trace = OpenForAppending(options.traceFile);
    if (trace == nullptr) {
      std::fprintf(stderr, "tarvik-host: cannot open %s: %s\n", options.traceFile.c_str(), std::strerror(errno));
      return 1;
    }
    host::SetCallObserver([trace](const host::NativeCall& call) { WriteTraceLine(trace, call); });
  }
  std::FILE* screenDump = nullptr;
  if (!options.screenDumpFile.empty()) {
    screenDump = OpenForAppending(options.screenDumpFile);
    if (screenDump == nullptr) {
      std::fprintf(stderr, "tarvik-host: cannot open %s: %s\n", options.screenDumpFile.c_str(), std::strerror(errno));
      return 1;
    }
  }
  ScreenshotTaker screenshots(options.screenshots, options.frameMs);
  bool photographing = !options.screenshots.empty();
  if (screenDump != nullptr || photographing) {
    host::SetScreenObserver([screenDump, photographing, &screenshots](std::uint64_t frame, const host::Drawing& drawing) {
      if (screenDump != nullptr) std::fprintf(screenDump, "%s\n", ScreenDumpLine(frame, drawing).c_str());
      if (photographing) screenshots.See(frame, drawing);
    });
  }
  for (const NativeResult& result : options.results) host::SetNativeResult(result.hash, result.words);
  host::SetGameVersion(options.gameVersion);
  host::SetScriptStackBytes(options.scriptStackBytes);

  SetGameTicks(kStartTicks);
  DWORD frameMs = options.frameMs;
  std::vector<KeyHold> holds = options.holds;
  host::SetFrameHook([frameMs, holds](std::uint64_t frame) {
    SetGameTicks(static_cast<DWORD>(kStartTicks + frame * frameMs));
    for (const KeyHold& hold : holds) {
      for (const host::KeyMessage& message : HoldMessagesAt(hold, frame, frameMs)) host::ScheduleKey(frame, message);
    }
  });
  for (const KeyPress& press : options.presses) {
    host::ScheduleKey(press.frame, press.key, false);
    host::ScheduleKey(press.frame + 1, press.key, true);
  }
  for (const TypedText& typed : options.typed) {
    std::vector<host::KeyMessage> messages;
    std::string unused;
    TypedKeyMessages(typed.text, messages, unused);
    for (const host::KeyMessage& message : messages) host::ScheduleKey(typed.frame, message);
  }

#if defined(_WIN32)
  bool withoutConsole = RunsWithoutConsole();
  if (withoutConsole) {
    FreeConsole();
    Report(reports, "tarvik-host: console before loading: " + HasConsole() + "\n");
  }
#endif
  // The plugin reads it when it starts: the debugger's server goes on
  // whatever its settings say.
  if (options.debug) {
#if defined(_WIN32)
    SetEnvironmentVariableA("TARVIK_DEBUGGER", "1");
#else
    setenv("TARVIK_DEBUGGER", "1", 1);
#endif
  }
  void* plugin = LoadPlugin(options.plugin);
  if (plugin == nullptr) return 1;
  if (options.debug) RunFramesInRealTime(options);
  else host::RunFrames(options.frames);
#if defined(_WIN32)
  if (withoutConsole) {
    Report(reports, "tarvik-host: console while the plugin runs: " + HasConsole() + "\n");
    Report(reports, "tarvik-host: console input modes: " + ConsoleInputModes() + "\n");
    Report(reports, "tarvik-host: console close command: " + ConsoleCloseCommand() + "\n");
    if (PressesCtrlC()) Report(reports, "tarvik-host: Ctrl+C in the console: " + PressCtrlC() + "\n");
  }
#endif
  if (options.exitWithPlugin) ExitWithPlugin(plugin);
  UnloadPlugin(plugin);
#if defined(_WIN32)
  if (withoutConsole) Report(reports, "tarvik-host: console after unloading: " + HasConsole() + "\n");
#endif

  if (trace != nullptr) std::fclose(trace);
  if (screenDump != nullptr) std::fclose(screenDump);
  int exitCode = 0;
  // The game's standard streams are its own: a plugin may close only what it opened.
  // (On Windows the runner shares the plugin's C runtime, so the streams the
  // plugin reopened on its own console and closed are the runner's too.)
#if defined(_WIN32)
  if (withoutConsole) outputWasOpen = errorsWereOpen = false;
#endif
  if ((outputWasOpen && !IsOpen(STDOUT_FILENO)) || (errorsWereOpen && !IsOpen(STDERR_FILENO))) {
    Report(reports, "tarvik-host: the plugin closed the process's standard streams\n");
    exitCode = 1;
  }
  if (int foreign = host::ForeignThreadCalls()) {
    Report(reports, "tarvik-host: " + std::to_string(foreign) +
                        " native calls came from a thread other than the script thread\n");
  }
  if (!screenshots.Save(static_cast<std::uint64_t>(options.frames), reports)) exitCode = 1;
  return exitCode;
}
