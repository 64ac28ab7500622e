// Applies Log.conf to the logger "default" and opens the debug console.
#include "core/logging.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console_protection.h"
#include "core/log_start_records.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"

namespace {

// Set when OpenDebugConsole reopened the standard streams on the console.
bool streamsReopened = false;

bool FileExists(const char* path) {
  struct stat info {};
  return path != nullptr && stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

// The library empties a log file that reached its size limit; the content
// it had moves to "<file>.1" first, in place of the one before. The library
// has closed the file when it calls this.
void KeepPreviousLogFile(const char* file, std::size_t) {
  std::string previous = std::string(file) + ".1";
  platform::RemoveFile(previous);
  platform::MoveFileOver(file, previous);
}

// At a record: the new file opens with the records that tell what ran.
void StartLogFileAgain(const char* file, std::size_t size) {
  KeepPreviousLogFile(file, size);
  NoteLogFileStartedAgain();
}

// A log file that is over its limit already is moved aside before the
// library opens it, as it would otherwise empty it with nothing kept.
void KeepOversizedLogFiles(el::Configurations& config) {
  for (el::Configuration* entry : config) {
    if (entry->configurationType() != el::ConfigurationType::MaxLogFileSize) continue;
    unsigned long limit = std::strtoul(entry->value().c_str(), nullptr, 10);
    el::Configuration* name = config.get(entry->level(), el::ConfigurationType::Filename);
    if (limit == 0 || name == nullptr) continue;
    struct stat info {};
    if (stat(name->value().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (static_cast<unsigned long long>(info.st_size) >= limit) KeepPreviousLogFile(name->value().c_str(), 0);
  }
}

}  // namespace

void ConfigureLogging(const char* configFile, const char* fallbackFile) {
  try {
    el::Configurations config;
    const char* file = FileExists(configFile) ? configFile : fallbackFile;
    if (FileExists(file)) config.parseFromFile(file);
    config.setRemainingToDefault();
    KeepOversizedLogFiles(config);
    // Size limits are checked at every record, not only when asked.
    el::Loggers::addFlag(el::LoggingFlag::StrictLogFileSizeCheck);
    el::Helpers::installPreRollOutCallback(StartLogFileAgain);
    InstallStartRecordWriter();
    el::Loggers::reconfigureLogger("default", config);
    ConfigureStartRecordLogger(config);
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
