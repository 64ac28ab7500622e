// The reference loader: the document tree read member by member, each object
// in the library's ascending key order, stopping at the first problem.
#include "reference_loader.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "natives/number_text.h"
#include "natives/types.h"

namespace {

using json = nlohmann::json;

// Null stands both for a missing member and for one that is not a string. Otherwise the pointer
// refers into the document and is valid only as long as that is.
const std::string* Text(const json& object, const char* key) {
  auto member = object.find(key);
  return member == object.end() ? nullptr : member->get_ptr<const std::string*>();
}

// Returns 0 or the code of the first bad element, leaving the parameters read so far in the
// method.
std::int32_t ReadParams(const json::array_t& elements, NativeMethod& method) {
  std::size_t position = 0;
  for (const json& element : elements) {
    if (!element.is_object()) return 11;
    const std::string* type = Text(element, "type");
    if (type == nullptr) return 9;
    if (type->empty()) {
      method.variadic = true;
      break;
    }
    // Two keys may carry the same native name and so share one method. Entries are then
    // overwritten by position and never removed: one parameter read over three leaves three, with
    // only the first replaced.
    if (position == method.params.size()) method.params.emplace_back();
    NativeParam& param = method.params[position++];
    ParsedType parsed = ParseTypeString(*type);
    param.isPointer = parsed.isPointer;
    param.type = parsed.type;
    // Tested after the type is stored, so a failed record keeps what was parsed; the records are
    // compared after failed loads too.
    if (!parsed.ok) return 8;
    const std::string* name = Text(element, "name");
    if (name == nullptr) return 10;
    param.name = *name;
  }
  return 0;
}

// The order of the checks decides which code a native with several problems gets. The record is
// made and counted as soon as its name is known, so a later failure leaves it in place, partly
// filled.
std::int32_t ReadNative(const std::string& key, const json& native, NativeNamespace& space, std::int32_t& count) {
  if (!native.is_object()) return 4;
  const std::string* name = Text(native, "name");
  if (name == nullptr) return 5;
  NativeMethod& method = space[*name];
  ++count;
  const std::string* returns = Text(native, "return_type");
  if (returns == nullptr) return 7;
  ParsedType parsed = ParseTypeString(*returns);
  method.returnsPointer = parsed.isPointer;
  method.returns = parsed.type;
  if (!parsed.ok) return 6;
  if (const std::string* build = Text(native, "build")) {
    std::optional<std::uint32_t> number = ReadDecimalUInt32(*build);
    if (!number) return 13;
    method.build = static_cast<std::int32_t>(*number);
  }
  auto params = native.find("params");
  if (params == native.end() || !params->is_array()) return 12;
  std::int32_t result = ReadParams(*params->get_ptr<const json::array_t*>(), method);
  // Runs before the result is examined, so a record whose parameters failed is planned as well.
  PlanCommonCalls(method);
  if (result != 0) return result;
  std::optional<std::uint64_t> hash = ReadHexUInt64(key);
  if (!hash) return 13;
  method.hash = *hash;
  return 0;
}

}  // namespace

// Text that does not parse and a root that is not an object share code 2. On a failure, database
// keeps everything read up to that point.
std::int32_t ReferenceLoad(const std::string& text, ReferenceDatabase& database) {
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (document.is_discarded() || !document.is_object()) return 2;
  for (const auto& space : document.items()) {
    if (!space.value().is_object()) return 3;
    // Creates the namespace even if it holds no natives.
    NativeNamespace& records = database.namespaces[space.key()];
    for (const auto& native : space.value().items()) {
      if (std::int32_t result = ReadNative(native.key(), native.value(), records, database.count)) return result;
    }
  }
  return 0;
}
