// tarvik-host: runs the plugin in the substitute host, with the current
// directory as the game folder. Loads the plugin library, calls its entry for
// process attach, runs frames with scripted key presses, calls the entry for
// process detach and unloads the library. On Windows the system's loader
// calls the entry, as it does in the game.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/runner_options.h"
#include "platform/paths.h"
#include "platform/win32.h"

#if defined(_WIN32)
#include <io.h>

#include "host/import_redirect.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

constexpr DWORD kStartTicks = 100000;

#if defined(_WIN32)
constexpr char kPluginFile[] = "Tarvik.asi";

std::string SelfPath() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  return length == 0 || length == sizeof self ? "" : std::string(self, length);
}
#else
constexpr char kPluginFile[] = "libtarvik.so";

std::string SelfPath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length <= 0 ? "" : std::string(self, length);
}
#endif

std::string DefaultPluginPath() {
  std::string self = SelfPath();
  size_t folder = self.find_last_of(TARVIK_SEP "/");
  return folder == std::string::npos ? kPluginFile : self.substr(0, folder + 1) + kPluginFile;
}

#if defined(_WIN32)
// The game decides how time passes: the plugin's GetTickCount import is
// pointed at this frame clock once the plugin is loaded.
volatile LONG gameTicks = kStartTicks;

DWORD WINAPI GameTickCount() { return static_cast<DWORD>(InterlockedCompareExchange(&gameTicks, 0, 0)); }
void SetGameTicks(DWORD ticks) { InterlockedExchange(&gameTicks, static_cast<LONG>(ticks)); }

// LoadLibraryA runs the plugin's entry for process attach under the loader.
void* LoadPlugin(const std::string& path) {
  HMODULE plugin = LoadLibraryA(path.c_str());
  if (plugin == nullptr) {
    std::fprintf(stderr, "tarvik-host: cannot load %s: error %lu\n", path.c_str(), GetLastError());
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

int KeepReportStream() { return _dup(2); }
void Report(int stream, const std::string& text) { _write(stream, text.data(), static_cast<unsigned>(text.size())); }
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

int KeepReportStream() { return dup(STDERR_FILENO); }
void Report(int stream, const std::string& text) {
  if (write(stream, text.data(), text.size()) < 0) return;
}
#endif

void WriteTraceLine(std::FILE* trace, const host::NativeCall& call) {
  std::fprintf(trace, "%llu 0x%016llX", static_cast<unsigned long long>(call.frame),
               static_cast<unsigned long long>(call.hash));
  for (std::uint64_t slot : call.slots) std::fprintf(trace, " 0x%016llx", static_cast<unsigned long long>(slot));
  std::fputc('\n', trace);
}

}  // namespace

int main(int argc, char** argv) {
  // A long run must not grow a record nobody reads.
  host::SetRecording(false);
  RunnerOptions options;
  std::string error;
  if (!ParseRunnerOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tarvik-host: %s\n%s", error.c_str(), kRunnerUsage);
    return 2;
  }
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();

  // The plugin closes the standard streams at shutdown; keep our own for reports.
  int reports = KeepReportStream();

  std::FILE* trace = nullptr;
  if (!options.traceFile.empty()) {
    // Binary, so that the trace has the same bytes on every platform.
    trace = std::fopen(options.traceFile.c_str(), "ab");
    if (trace == nullptr) {
      std::fprintf(stderr, "tarvik-host: cannot open %s: %s\n", options.traceFile.c_str(), std::strerror(errno));
      return 1;
    }
    host::SetCallObserver([trace](const host::NativeCall& call) { WriteTraceLine(trace, call); });
  }
  for (const NativeResult& result : options.results) host::SetNativeResult(result.hash, result.words);
  host::SetGameVersion(options.gameVersion);

  SetGameTicks(kStartTicks);
  DWORD frameMs = options.frameMs;
  host::SetFrameHook([frameMs](std::uint64_t frame) {
    SetGameTicks(static_cast<DWORD>(kStartTicks + frame * frameMs));
  });
  for (const KeyPress& press : options.presses) {
    host::ScheduleKey(press.frame, press.key, false);
    host::ScheduleKey(press.frame + 1, press.key, true);
  }

  void* plugin = LoadPlugin(options.plugin);
  if (plugin == nullptr) return 1;
  host::RunFrames(options.frames);
  UnloadPlugin(plugin);

  if (trace != nullptr) std::fclose(trace);
  if (int foreign = host::ForeignThreadCalls()) {
    Report(reports, "tarvik-host: " + std::to_string(foreign) +
                        " native calls came from a thread other than the script thread\n");
  }
  return 0;
}
