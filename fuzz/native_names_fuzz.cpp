// libFuzzer target for NativeNames.json: any bytes must give a book that
// answers lookups and, recording a database over them, writes a file that
// parses back as an object with at most the bound of names.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "core/file_read.h"
#include "core/logging.h"
#include "natives/native_names.h"
#include "temp_file.h"

INITIALIZE_EASYLOGGINGPP

// The book's helpers for the replacement points name these.
class NativeDB NativeDB("/nonexistent-tarvik-fuzz-folder/Natives.json");
NativeNameBook NativeNames("/nonexistent-tarvik-fuzz-folder/NativeNames.json");

// Malformed inputs are the rule here: their warnings would only slow the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  el::Configurations quiet;
  quiet.setToDefault();
  quiet.set(el::Level::Global, el::ConfigurationType::Enabled, "false");
  el::Loggers::reconfigureLogger("default", quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = WriteTempFile("tarvik-fuzz-names", data, size);
  if (path.empty()) return 0;
  {
    class NativeDB db("unused");
    db.namespaces["PLAYER"]["GET_PLAYER_PED"].hash = 0x275F255ED201B937;
    db.namespaces["PED"]["_0x0000000000000011"].hash = 0x11;
    NativeNameBook book(path);
    if (const RecordedName* old = book.FindOld(db, "PLAYER", "_OLD")) book.DateAfter(old->generation);
    for (const RecordedName* old : book.OldNamesIn(db, "PED")) {
      if (old->known.hash == 0 || old->known.name.empty()) std::abort();
    }
    book.Record(db, {}, "2027-01-01");
    FileContent written = ReadWholeFile(path);
    if (written.outcome == FileReadOutcome::kRead) {
      nlohmann::json document = nlohmann::json::parse(written.text, nullptr, false);
      if (!document.is_object() || !document["names"].is_array()) std::abort();
      if (document["names"].size() > kMaxRecordedNames) std::abort();
    }
  }
  for (const char* suffix : {"", ".stamp", ".bad"}) std::remove((path + suffix).c_str());
  return 0;
}
