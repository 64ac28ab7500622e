// libFuzzer target for Natives.json: any bytes must load to a result code
// without a crash, a leak or a read outside memory, and a second load of the
// same bytes must give the same code without moving a record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "natives/native_db.h"
#include "natives/number_text.h"
#include "temp_file.h"

INITIALIZE_EASYLOGGINGPP

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadHexUInt64(text);
  ReadDecimalUInt32(text);

  std::string path = WriteTempFile("tarvik-fuzz-natives", data, size);
  if (path.empty()) return 0;
  class NativeDB db(path);
  std::int32_t first = db.Load();
  if (first < 0 || first > 13) std::abort();
  std::size_t spaces = db.namespaces.size();
  const NativeNamespace* firstSpace = spaces == 0 ? nullptr : &db.namespaces.begin()->second;
  std::int32_t second = db.Load();
  std::remove(path.c_str());
  if (second != first) std::abort();
  if (db.namespaces.size() != spaces) std::abort();
  if (firstSpace != nullptr && firstSpace != &db.namespaces.begin()->second) std::abort();
  return 0;
}
