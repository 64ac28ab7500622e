// libFuzzer target for Natives.json: any bytes must load to a result code
// without a crash, a leak or a read outside memory, to the same code and the
// same records as the reference loader over the document tree, and a second
// load of the same bytes must give the same code without moving a record.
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
#include "reference_loader.h"
#include "temp_file.h"

INITIALIZE_EASYLOGGINGPP

namespace {

bool SameParams(const std::vector<NativeParam>& a, const std::vector<NativeParam>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].isPointer != b[i].isPointer || a[i].name != b[i].name) return false;
  }
  return true;
}

bool SameRecord(const NativeMethod& a, const NativeMethod& b) {
  return a.hash == b.hash && a.returns == b.returns && a.returnsPointer == b.returnsPointer && a.build == b.build &&
         a.variadic == b.variadic && a.numberSlots == b.numberSlots && a.floatSlots == b.floatSlots &&
         a.handleCallSlots == b.handleCallSlots && a.handleSlots == b.handleSlots &&
         SameParams(a.params, b.params);
}

bool SameAsReference(const class NativeDB& db, const ReferenceDatabase& reference) {
  if (db.count != reference.count || db.namespaces.size() != reference.namespaces.size()) return false;
  auto expected = reference.namespaces.begin();
  for (const auto& space : db.namespaces) {
    if (space.first != expected->first || space.second.size() != expected->second.size()) return false;
    auto record = expected->second.begin();
    for (const auto& native : space.second) {
      if (native.first != record->first || !SameRecord(native.second, record->second)) return false;
      ++record;
    }
    ++expected;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadHexUInt64(text);
  ReadDecimalUInt32(text);

  std::string path = WriteTempFile("tarvik-fuzz-natives", data, size);
  if (path.empty()) return 0;
  class NativeDB db(path);
  std::int32_t first = db.Load();
  if (first < 0 || first > 13) std::abort();
  ReferenceDatabase reference;
  if (first != 1 && ReferenceLoad(std::string(text), reference) != first) std::abort();
  if (first != 1 && !SameAsReference(db, reference)) std::abort();
  std::size_t spaces = db.namespaces.size();
  const NativeNamespace* firstSpace = spaces == 0 ? nullptr : &db.namespaces.begin()->second;
  std::int32_t second = db.Load();
  std::remove(path.c_str());
  if (second != first) std::abort();
  if (db.namespaces.size() != spaces) std::abort();
  if (firstSpace != nullptr && firstSpace != &db.namespaces.begin()->second) std::abort();
  return 0;
}
