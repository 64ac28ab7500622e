// libFuzzer target for Settings.json: any bytes must give a store whose
// getters return values and whose written form parses back as an object.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/settings_store.h"
#include "temp_file.h"

INITIALIZE_EASYLOGGINGPP

// Malformed inputs are the rule here: their warnings would only slow the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  el::Configurations quiet;
  quiet.setToDefault();
  quiet.set(el::Level::Global, el::ConfigurationType::Enabled, "false");
  el::Loggers::reconfigureLogger("default", quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = WriteTempFile("tarvik-fuzz-settings", data, size);
  if (path.empty()) return 0;
  {
    SettingsStore store(path);
    store.GetInt("menu_hotkey", 118);
    store.GetInt("menu_position", 0);
    store.GetBool("autorun", true);
    store.Toggle("auto_updates", false);
    std::string etag = "W/\"\"";
    store.GetString("nativedb_etag", etag);
    store.SetString("nativedb_etag", "W/" + etag);
    nlohmann::json written = nlohmann::json::parse(store.Serialize(), nullptr, false, false);
    if (!written.is_object()) std::abort();
    if (!store.Save()) std::abort();
  }
  std::remove(path.c_str());
  std::remove((path + ".tmp").c_str());
  std::remove((path + ".bad").c_str());
  return 0;
}
