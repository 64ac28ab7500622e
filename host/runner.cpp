// tarvik-host: runs the plugin in the substitute host, with the current
// directory as the game folder. Loads the plugin library, calls its entry for
// process attach, runs frames with scripted key presses and holds, calls the
// entry for process detach and unloads the library; on the way it can dump
// and photograph what the menu natives drew.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/definitions_command.h"
#include "host/host.h"
#include "host/key_hold.h"
#include "host/runner_options.h"
#include "host/screen_dump.h"
#include "host/screenshot.h"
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
        dprintf(reports, "tarvik-host: frame %llu was not run, no picture %s\n",
                static_cast<unsigned long long>(shot.frame), shot.file.c_str());
        saved = false;
        continue;
      }
      std::string error;
      if (!SaveScreenshot(frames_.at(shot.frame), NotificationsShownAt(notifications_, shot.frame, frameMs_),
                          shot.file, error)) {
        dprintf(reports, "tarvik-host: %s\n", error.c_str());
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

bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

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
  if (options.help) {
    std::fputs(kRunnerUsage, stdout);
    return 0;
  }
  if (!options.definitionsDir.empty()) return WriteDefinitionsCommand(options.definitionsDir);
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();

  // Reports go to a stream of our own, so that they are written even when the
  // plugin closed the standard ones.
  int reports = dup(STDERR_FILENO);
  bool outputWasOpen = IsOpen(STDOUT_FILENO);
  bool errorsWereOpen = IsOpen(STDERR_FILENO);

  std::FILE* trace = nullptr;
  if (!options.traceFile.empty()) {
    trace = std::fopen(options.traceFile.c_str(), "a");
    if (trace == nullptr) {
      std::fprintf(stderr, "tarvik-host: cannot open %s: %s\n", options.traceFile.c_str(), std::strerror(errno));
      return 1;
    }
    host::SetCallObserver([trace](const host::NativeCall& call) { WriteTraceLine(trace, call); });
  }
  std::FILE* screenDump = nullptr;
  if (!options.screenDumpFile.empty()) {
    screenDump = std::fopen(options.screenDumpFile.c_str(), "a");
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

  PlatformSetTickCount(kStartTicks);
  DWORD frameMs = options.frameMs;
  std::vector<KeyHold> holds = options.holds;
  host::SetFrameHook([frameMs, holds](std::uint64_t frame) {
    PlatformSetTickCount(static_cast<DWORD>(kStartTicks + frame * frameMs));
    for (const KeyHold& hold : holds) {
      for (const host::KeyMessage& message : HoldMessagesAt(hold, frame, frameMs)) host::ScheduleKey(frame, message);
    }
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
  if (screenDump != nullptr) std::fclose(screenDump);
  int exitCode = 0;
  // The game's standard streams are its own: a plugin may close only what it opened.
  if ((outputWasOpen && !IsOpen(STDOUT_FILENO)) || (errorsWereOpen && !IsOpen(STDERR_FILENO))) {
    dprintf(reports, "tarvik-host: the plugin closed the process's standard streams\n");
    exitCode = 1;
  }
  if (int foreign = host::ForeignThreadCalls()) {
    dprintf(reports, "tarvik-host: %d native calls came from a thread other than the script thread\n", foreign);
  }
  if (!screenshots.Save(static_cast<std::uint64_t>(options.frames), reports)) exitCode = 1;
  return exitCode;
}
