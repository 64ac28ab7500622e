// Reading Natives.json into the native database. A load adds to what is in
// memory and never removes a record, so addresses held by Lua states stay
// valid across reloads; it stops at the first problem with that problem's code.
#include "natives/native_db.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/content_hash.h"
#include "core/file_read.h"
#include "core/host_api.h"
#include "core/json_text.h"
#include "core/logging.h"
#include "natives/native_db_text.h"
#include "natives/number_text.h"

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

// Fills params from the "params" elements, overwriting entries by position.
std::int32_t ReadParams(const std::vector<ParamEntry>& elements, NativeMethod& method) {
  if (elements.size() > method.params.size()) method.params.reserve(elements.size());
  std::size_t position = 0;
  for (const ParamEntry& element : elements) {
    if (!element.isObject) return kParamNotObject;
    if (!element.type.isText) return kNoParamType;
    // An empty type ends the declared list: further arguments are free.
    if (element.type.text.empty()) {
      method.variadic = true;
      break;
    }
    if (position == method.params.size()) method.params.emplace_back();
    NativeParam& param = method.params[position++];
    ParsedType parsed = ParseTypeString(element.type.text);
    param.isPointer = parsed.isPointer;
    param.type = parsed.type;
    if (!parsed.ok) return kBadParamType;
    if (!element.name.isText) return kNoParamName;
    param.name = element.name.text;
  }
  return kLoaded;
}

// Reads one native into its record. The hash is set last, so a record that a
// failed load created keeps hash 0 and is never mistaken for a callable one.
std::int32_t ReadNative(const NativeEntry& native, NativeNamespace& space, std::int32_t& count, std::uint32_t load) {
  if (!native.isObject) return kNativeNotObject;
  if (!native.name.isText) return kNoName;
  NativeMethod& method = space[native.name.text];
  method.load = load;
  ++count;

  if (!native.returnType.isText) return kNoReturnType;
  ParsedType returns = ParseTypeString(native.returnType.text);
  method.returnsPointer = returns.isPointer;
  method.returns = returns.type;
  if (!returns.ok) return kBadReturnType;

  if (native.build.isText) {
    std::optional<std::uint32_t> build = ReadDecimalUInt32(native.build.text);
    if (!build) return kBadNumber;
    method.build = static_cast<std::int32_t>(*build);
  }

  if (!native.paramsIsArray) return kNoParams;
  // A failed read may have changed some parameters of a record loaded before.
  std::int32_t paramsRead = ReadParams(native.params, method);
  PlanCommonCalls(method);
  if (paramsRead != kLoaded) return paramsRead;

  std::optional<std::uint64_t> hash = ReadHexUInt64(native.key);
  if (!hash) return kBadNumber;
  method.hash = *hash;
  return kLoaded;
}

// What each result code of an entry means, for the record in words that
// follows the code.
struct EntryProblemText {
  std::int32_t result;
  const char* text;
};
constexpr EntryProblemText kEntryProblems[] = {
    {kNamespaceNotObject, "a namespace that is not an object"},
    {kNativeNotObject, "a native that is not an object"},
    {kNoName, "a native without a \"name\""},
    {kBadReturnType, "a native whose \"return_type\" is no known type"},
    {kNoReturnType, "a native without a \"return_type\""},
    {kBadParamType, "a parameter whose \"type\" is no known type"},
    {kNoParamType, "a parameter without a \"type\""},
    {kNoParamName, "a parameter without a \"name\""},
    {kParamNotObject, "a parameter that is not an object"},
    {kNoParams, "a native without a \"params\" array"},
    {kBadNumber, "a hash or build that is not a number"},
};

const char* DescribeEntryProblem(std::int32_t result) {
  for (const EntryProblemText& entry : kEntryProblems) {
    if (entry.result == result) return entry.text;
  }
  return "an entry it cannot read";
}

constexpr char kConsequence[] = ": scripts can call no natives (the file comes with Tarvik's archive)";

std::string MissingProblem(const std::string& path) { return path + " is missing" + kConsequence; }

std::string UnparsedProblem(const std::string& path, const std::string& text, bool parsed) {
  if (parsed) return path + " is not an object of namespaces" + kConsequence;
  return path + " is not JSON (" + DescribeParseError(text) + ")" + kConsequence;
}

std::string EntryProblem(const std::string& path, std::int32_t result, const std::string& space,
                         const std::string& key) {
  std::string where = key.empty() ? "namespace " + space : "namespace " + space + ", native " + key;
  return path + " has " + DescribeEntryProblem(result) + " (" + where + ")" + kConsequence;
}

}  // namespace

void PlanCommonCalls(NativeMethod& method) {
  method.numberSlots = -1;
  method.handleCallSlots = -1;
  method.floatSlots = 0;
  method.handleSlots = 0;
  std::size_t count = method.params.size();
  if (method.variadic || count > static_cast<std::size_t>(kHostMaxArgumentSlots)) return;
  std::uint64_t floats = 0;
  std::uint64_t handles = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const NativeParam& param = method.params[i];
    std::uint64_t bit = std::uint64_t{1} << i;
    if (AcceptsNumber(param)) {
      if (param.type == NativeType::Float) floats |= bit;
    } else if (!param.isPointer && IsHandleType(param.type)) {
      handles |= bit;
    } else {
      return;
    }
  }
  method.floatSlots = floats;
  method.handleSlots = handles;
  if (handles == 0) method.numberSlots = static_cast<std::int32_t>(count);
  else method.handleCallSlots = static_cast<std::int32_t>(count);
}

NativeDB::NativeDB(std::string path) : path(std::move(path)) {}

std::int32_t NativeDB::Load() {
  problem.clear();
  problemLogged = false;
  std::uint32_t load = ++loads;
  currentLoad = 0;
  FileContent content = ReadWholeFile(path);
  if (content.outcome == FileReadOutcome::kMissing) {
    problem = MissingProblem(path);
    return kCannotOpen;
  }
  if (content.outcome != FileReadOutcome::kRead) {
    problem = DescribeUnreadFile(path, content);
    problemLogged = true;
    LOG(ERROR) << problem;
    return kCannotOpen;
  }
  // Counted before parsing: a load that stops half-way has changed records too.
  std::uint64_t fileHash = HashContent(content.text);
  if (sourceHash == 0 || fileHash != lastFileHash_) sourceHash = ChainContentHash(sourceHash, fileHash);
  lastFileHash_ = fileHash;
  DatabaseText file;
  bool read = ReadDatabaseText(content.text, file);
  if (!read || !file.isObject) {
    problem = UnparsedProblem(path, content.text, read);
    return kNotAnObject;
  }
  content.text = std::string();

  // Namespaces and natives come in ascending key order.
  for (const auto& space : file.namespaces) {
    if (!space.second.isObject) {
      problem = EntryProblem(path, kNamespaceNotObject, space.first, "");
      return kNamespaceNotObject;
    }
    NativeNamespace& records = namespaces[space.first];
    for (const NativeEntry& native : space.second.natives) {
      std::int32_t result = ReadNative(native, records, count, load);
      if (result == kLoaded) continue;
      problem = EntryProblem(path, result, space.first, native.key);
      return result;
    }
  }
  currentLoad = load;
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
