// tarvik-host --write-definitions DIR: loads the database as the plugin does
// and writes the same annotation files, with the plugin's own modules.
#include "host/definitions_command.h"

#include <cstdio>

#include "core/logging.h"
#include "definitions/definitions_folder.h"
#include "natives/native_db.h"
#include "platform/paths.h"

// The runner's own logging storage: the database loader reports through it.
INITIALIZE_EASYLOGGINGPP

int WriteDefinitionsCommand(std::string folder) {
  if (folder.back() != '/') folder += '/';
  class NativeDB db(paths::kNativesFile);
  std::int32_t loaded = db.Load();
  if (loaded != 0) {
    std::fprintf(stderr, "tarvik-host: cannot load %s: result %d\n", paths::kNativesFile, static_cast<int>(loaded));
    return 1;
  }
  DefinitionsResult result = WriteDefinitions(db, folder, true);
  if (result.outcome == DefinitionsOutcome::kFailed) {
    std::fprintf(stderr, "tarvik-host: %s\n", result.problem.c_str());
    return 1;
  }
  std::printf("tarvik-host: wrote %zu definition files to %s\n", result.files, folder.c_str());
  return 0;
}
