// Reading Natives.json into the native database. A load adds to what is in
// memory and never removes a record, so addresses held by Lua states stay
// valid across reloads; it stops at the first problem with that problem's code.
#include "natives/native_db.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/file_read.h"
#include "core/host_api.h"
#include "core/logging.h"
#include "natives/number_text.h"

using json = nlohmann::json;

namespace {

// Load's result codes; callers show them as numbers.
enum LoadResult : std::int32_t {
  kLoaded = 0,
  kCannotOpen = 1,
  kNotAnObject = 2,
  kNamespaceNotObject = 3,
  kNativeNotObject = 4,
  kNoName = 5,
  kBadReturnType = 6,
  kNoReturnType = 7,
  kBadParamType = 8,
  kNoParamType = 9,
  kNoParamName = 10,
  kParamNotObject = 11,
  kNoParams = 12,
  kBadNumber = 13,
};

// The text of a member, or null when it is missing or not text.
const std::string* FindText(const json& object, const char* key) {
  auto member = object.find(key);
  return member == object.end() ? nullptr : member->get_ptr<const std::string*>();
}

const json::array_t* FindArray(const json& object, const char* key) {
  auto member = object.find(key);
  return member == object.end() ? nullptr : member->get_ptr<const json::array_t*>();
}

// Fills params from the "params" elements, overwriting entries by position.
std::int32_t ReadParams(const json::array_t& elements, NativeMethod& method) {
  std::size_t position = 0;
  for (const json& element : elements) {
    if (!element.is_object()) return kParamNotObject;
    const std::string* typeText = FindText(element, "type");
    if (typeText == nullptr) return kNoParamType;
    // An empty type ends the declared list: further arguments are free.
    if (typeText->empty()) {
      method.variadic = true;
      break;
    }
    if (position == method.params.size()) method.params.emplace_back();
    NativeParam& param = method.params[position++];
    ParsedType parsed = ParseTypeString(*typeText);
    param.isPointer = parsed.isPointer;
    param.type = parsed.type;
    if (!parsed.ok) return kBadParamType;
    const std::string* name = FindText(element, "name");
    if (name == nullptr) return kNoParamName;
    param.name = *name;
  }
  return kLoaded;
}

// Reads one native into its record. The hash is set last, so a record that a
// failed load created keeps hash 0 and is never mistaken for a callable one.
std::int32_t ReadNative(const std::string& key, const json& native, NativeNamespace& space, std::int32_t& count) {
  if (!native.is_object()) return kNativeNotObject;
  const std::string* name = FindText(native, "name");
  if (name == nullptr) return kNoName;
  NativeMethod& method = space[*name];
  ++count;

  const std::string* returnText = FindText(native, "return_type");
  if (returnText == nullptr) return kNoReturnType;
  ParsedType returns = ParseTypeString(*returnText);
  method.returnsPointer = returns.isPointer;
  method.returns = returns.type;
  if (!returns.ok) return kBadReturnType;

  if (const std::string* buildText = FindText(native, "build")) {
    std::optional<std::uint32_t> build = ReadDecimalUInt32(*buildText);
    if (!build) return kBadNumber;
    method.build = static_cast<std::int32_t>(*build);
  }

  const json::array_t* params = FindArray(native, "params");
  if (params == nullptr) return kNoParams;
  // A failed read may have changed some parameters of a record loaded before.
  std::int32_t paramsRead = ReadParams(*params, method);
  PlanNumberCall(method);
  if (paramsRead != kLoaded) return paramsRead;

  std::optional<std::uint64_t> hash = ReadHexUInt64(key);
  if (!hash) return kBadNumber;
  method.hash = *hash;
  return kLoaded;
}

}  // namespace

void PlanNumberCall(NativeMethod& method) {
  method.numberSlots = -1;
  method.floatSlots = 0;
  std::size_t count = method.params.size();
  if (method.variadic || count > static_cast<std::size_t>(kHostMaxArgumentSlots)) return;
  std::uint64_t floats = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const NativeParam& param = method.params[i];
    if (!AcceptsNumber(param)) return;
    if (param.type == NativeType::Float) floats |= std::uint64_t{1} << i;
  }
  method.numberSlots = static_cast<std::int32_t>(count);
  method.floatSlots = floats;
}

NativeDB::NativeDB(std::string path) : path(std::move(path)) {}

std::int32_t NativeDB::Load() {
  FileContent content = ReadWholeFile(path);
  if (content.outcome != FileReadOutcome::kRead) {
    // A missing file is an ordinary first run; anything else needs a reason.
    if (content.outcome != FileReadOutcome::kMissing) LOG(ERROR) << DescribeUnreadFile(path, content);
    return kCannotOpen;
  }
  json document = json::parse(content.text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  content.text = std::string();
  if (document.is_discarded() || !document.is_object()) return kNotAnObject;

  // The reader keeps members sorted, so natives are read in ascending key order.
  for (const auto& space : document.items()) {
    if (!space.value().is_object()) return kNamespaceNotObject;
    NativeNamespace& records = namespaces[space.key()];
    for (const auto& native : space.value().items()) {
      if (std::int32_t result = ReadNative(native.key(), native.value(), records, count)) return result;
    }
  }
  return kLoaded;
}

const NativeNamespace* NativeDB::GetNamespace(std::string_view name) const {
  auto found = namespaces.find(name);
  return found == namespaces.end() ? nullptr : &found->second;
}

const NativeMethod* NativeDB::GetMethod(const NativeNamespace* space, std::string_view name) const {
  if (space == nullptr) return nullptr;
  auto found = space->find(name);
  return found == space->end() ? nullptr : &found->second;
}
