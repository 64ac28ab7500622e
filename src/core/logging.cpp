// Applies Log.conf to the logger "default" and opens the debug console.
#include "core/logging.h"

#include <sys/stat.h>

#include <cstdio>

#include "core/console_protection.h"
#include "platform/paths.h"
#include "platform/win32.h"

namespace {

// Set when OpenDebugConsole reopened the standard streams on the console.
bool streamsReopened = false;

bool FileExists(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

void ConfigureLogging(const char* configFile) {
  try {
    el::Configurations config;
    if (FileExists(configFile)) config.parseFromFile(configFile);
    config.setRemainingToDefault();
    el::Loggers::reconfigureLogger("default", config);
  } catch (...) {
    // A configuration the library cannot apply leaves the defaults in force.
  }
}

bool OpenDebugConsole() {
  el::Logger* logger = el::Loggers::getLogger("default", false);
  if (logger == nullptr) return false;
  el::base::TypedConfigurations* config = logger->typedConfigurations();
  if (!config->enabled(el::Level::Global) || !config->toStandardOutput(el::Level::Global)) return false;

  bool created = false;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!AllocConsole()) return false;
    created = true;
  }
  if (created) {
    SetConsoleTitleA("Tarvik debug console");
    ProtectCreatedConsole();
  }
  if (paths::kConsoleDevice != nullptr) {
    std::freopen(paths::kConsoleDevice, "w", stdout);
    std::freopen(paths::kConsoleDevice, "w", stderr);
    streamsReopened = true;
  }
  return true;
}

void CloseDebugConsoleStreams() {
  if (!streamsReopened) return;
  try {
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::ToStandardOutput, "false");
  } catch (...) {
    // Closing the streams below is still right: nothing else writes to them.
  }
  std::fclose(stderr);
  std::fclose(stdout);
  streamsReopened = false;
}
