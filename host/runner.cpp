// tarvik-host: runs the plugin in the substitute host, with the current
// directory as the game folder. Loads the plugin library, calls its entry for
// process attach, runs frames with scripted key presses, calls the entry for
// process detach and unloads the library.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/definitions_command.h"
#include "host/host.h"
#include "host/runner_options.h"
#include "platform/win32.h"

namespace {

using DllEntry = BOOL (*)(HINSTANCE, DWORD, LPVOID);

constexpr DWORD kStartTicks = 100000;

std::string DefaultPluginPath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "libtarvik.so";
  self[length] = '\0';
  std::string path = self;
  return path.substr(0, path.rfind('/') + 1) + "libtarvik.so";
}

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
  if (!options.definitionsDir.empty()) return WriteDefinitionsCommand(options.definitionsDir);
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();

  // The plugin closes the standard streams at shutdown; keep our own for reports.
  int reports = dup(STDERR_FILENO);

  std::FILE* trace = nullptr;
  if (!options.traceFile.empty()) {
    trace = std::fopen(options.traceFile.c_str(), "a");
    if (trace == nullptr) {
      std::fprintf(stderr, "tarvik-host: cannot open %s: %s\n", options.traceFile.c_str(), std::strerror(errno));
      return 1;
    }
    host::SetCallObserver([trace](const host::NativeCall& call) { WriteTraceLine(trace, call); });
  }
  for (const NativeResult& result : options.results) host::SetNativeResult(result.hash, result.words);
  host::SetGameVersion(options.gameVersion);

  PlatformSetTickCount(kStartTicks);
  DWORD frameMs = options.frameMs;
  host::SetFrameHook([frameMs](std::uint64_t frame) {
    PlatformSetTickCount(static_cast<DWORD>(kStartTicks + frame * frameMs));
  });
  for (const KeyPress& press : options.presses) {
    host::ScheduleKey(press.frame, press.key, false);
    host::ScheduleKey(press.frame + 1, press.key, true);
  }

  void* plugin = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "tarvik-host: cannot load %s: %s\n", options.plugin.c_str(), dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<DllEntry>(dlsym(plugin, "DllMain"));
  if (entry == nullptr) {
    std::fprintf(stderr, "tarvik-host: %s has no DllMain\n", options.plugin.c_str());
    dlclose(plugin);
    return 1;
  }

  entry(plugin, DLL_PROCESS_ATTACH, nullptr);
  host::RunFrames(options.frames);
  entry(plugin, DLL_PROCESS_DETACH, nullptr);
  dlclose(plugin);

  if (trace != nullptr) std::fclose(trace);
  if (int foreign = host::ForeignThreadCalls()) {
    dprintf(reports, "tarvik-host: %d native calls came from a thread other than the script thread\n", foreign);
  }
  return 0;
}
