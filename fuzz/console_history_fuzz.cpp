// libFuzzer target for the console's history file: any bytes must load as at
// most 200 entries, and what is saved must load back as the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console_history.h"
#include "core/logging.h"
#include "temp_file.h"

INITIALIZE_EASYLOGGINGPP

// Damaged lines are the rule here: their warnings would only slow the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  el::Configurations quiet;
  quiet.setToDefault();
  quiet.set(el::Level::Global, el::ConfigurationType::Enabled, "false");
  el::Loggers::reconfigureLogger("default", quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = WriteTempFile("tarvik-fuzz-history", data, size);
  if (path.empty()) return 0;
  {
    ConsoleHistory history;
    if (!history.Load(path)) std::abort();
    if (history.Entries().size() > ConsoleHistory::kMaxEntries) std::abort();
    if (!history.Save(path)) std::abort();
    ConsoleHistory again;
    if (!again.Load(path) || again.Entries() != history.Entries()) std::abort();
    std::string shown;
    while (again.Older("typed", shown)) {
      if (shown.empty()) std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
