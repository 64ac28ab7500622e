// SettingsStore: reading, typed access with defaults, and the whole-file write.
#include "core/settings_store.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/file_read.h"
#include "core/file_replace.h"
#include "core/json_text.h"
#include "core/logging.h"
#include "core/setting_rules.h"
#include "platform/file_names.h"

namespace {

// The built-in document, used until a file is read.
const char kBuiltInSettings[] =
    "\n\t\t\t{\n\t\t\t\t\"menu_hotkey\": 118,\n\t\t\t\t\"menu_position\": 0,\n\t\t\t\t\"autorun\": true\n\t\t\t}\n\t\t";

// Numbers outside the 32-bit range saturate instead of wrapping.
std::int32_t ToInt32(const nlohmann::json& number) {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (number.is_number_unsigned()) {
    auto value = number.get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(kMax) ? static_cast<std::int32_t>(kMax) : static_cast<std::int32_t>(value);
  }
  if (number.is_number_integer()) {
    auto value = number.get<std::int64_t>();
    if (value < kMin) return static_cast<std::int32_t>(kMin);
    if (value > kMax) return static_cast<std::int32_t>(kMax);
    return static_cast<std::int32_t>(value);
  }
  double value = std::trunc(number.get<double>());
  if (!(value >= kMin)) return static_cast<std::int32_t>(kMin);
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(value);
}

// The plugin writes back whatever it read, and the writer recurses once per
// level: a document nested deeper than this is refused as malformed.
constexpr int kDeepestNesting = 64;

const char* const kTopLevelNames[][2] = {
    {"array", "an array"}, {"string", "a string"}, {"number", "a number"}, {"boolean", "a boolean"}, {"null", "null"},
};

std::string TopLevelName(const nlohmann::json& value) {
  for (const auto& name : kTopLevelNames) {
    if (std::string(value.type_name()) == name[0]) return name[1];
  }
  return value.type_name();
}

// What a text editor's "Unicode" saves: a UTF-16 byte-order mark, or, for
// the ASCII that JSON starts with, a zero byte beside each character. A JSON
// text holds no zero byte of its own.
bool IsUtf16(const std::string& text) {
  if (text.size() < 2) return false;
  auto first = static_cast<unsigned char>(text[0]);
  auto second = static_cast<unsigned char>(text[1]);
  if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) return true;
  return first == 0 || second == 0;
}

// The parser quotes the bytes it stopped at; the log gets them escaped.
std::string Printable(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string printable;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      printable += c;
      continue;
    }
    printable += "\\x";
    printable += kDigits[byte >> 4];
    printable += kDigits[byte & 15];
  }
  return printable;
}

// A value as a warning quotes it: compact JSON, ASCII only, and short.
std::string Quote(const nlohmann::json& value) {
  constexpr std::size_t kLongest = 60;
  std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  if (text.size() > kLongest) text = text.substr(0, kLongest - 3) + "...";
  return text;
}

// Why the text cannot be the settings document; empty when it can.
std::string FindProblem(const std::string& text, const nlohmann::json& parsed) {
  if (IsUtf16(text)) return "it is saved as UTF-16, a text editor's \"Unicode\"; save it as UTF-8";
  if (parsed.is_discarded()) return Printable(DescribeParseError(text));
  if (!parsed.is_object()) return "its top level is " + TopLevelName(parsed) + ", not an object";
  if (std::optional<std::string> at = FindNestingBeyond(text, kDeepestNesting)) {
    return "nested deeper than " + std::to_string(kDeepestNesting) + " levels at " + *at;
  }
  return {};
}

}  // namespace

SettingsStore::SettingsStore(std::string path, MissingFile missing) : path(std::move(path)) {
  document = nlohmann::json::parse(kBuiltInSettings, nullptr, false, false);
  modified = true;
  // The logger is not configured yet: records wait for ReportLoadProblems.
  deferRecords = true;
  // Only a missing file is written at once: one that exists is the user's,
  // even when it cannot be read.
  if (!Load() && fileState == FileState::kMissing && missing == MissingFile::kWriteNow) WriteDocument();
}

// Looks again first: a file that appeared since construction is the user's.
void SettingsStore::WriteIfMissing() {
  if (fileState != FileState::kMissing) return;
  if (!Load() && fileState == FileState::kMissing) WriteDocument();
}

bool SettingsStore::Load() {
  FileContent content = ReadWholeFile(path);
  switch (content.outcome) {
    case FileReadOutcome::kRead:
      ReadText(content.text);
      return true;
    case FileReadOutcome::kMissing:
      fileState = FileState::kMissing;
      return false;
    case FileReadOutcome::kNotRegular:
    case FileReadOutcome::kFailed:
      break;
  }
  fileState = FileState::kUnreadable;
  Report(true, DescribeUnreadFile(path, content));
  return false;
}

void SettingsStore::ReadText(const std::string& text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false, false);
  std::string problem = FindProblem(text, parsed);
  if (problem.empty()) {
    document = std::move(parsed);
    modified = false;
    fileState = FileState::kRead;
    ReplaceRefusedValues();
    return;
  }
  document = nullptr;
  modified = true;
  fileState = FileState::kMalformed;
  Report(false, path + " is malformed (" + problem + "): the settings start from their defaults, and the file is kept as " +
                    path + ".bad when they are saved");
}

// Each value its rule refuses is named with the default that replaces it;
// the user's file is kept beside at the next save, as a malformed one is.
void SettingsStore::ReplaceRefusedValues() {
  for (std::size_t i = 0; i < SettingRuleCount; ++i) {
    const SettingRule& rule = SettingRules[i];
    auto member = document.find(rule.name);
    if (member == document.end() || rule.accepts(*member)) continue;
    nlohmann::json fallback = nlohmann::json::parse(rule.fallback, nullptr, false, false);
    Report(false, path + ": " + rule.name + " is " + Quote(*member) + ", not " + rule.expected + ": " + Quote(fallback) +
                      " is used, and the file is kept as " + path + ".bad when the settings are saved");
    *member = std::move(fallback);
    modified = true;
    fileState = FileState::kRepaired;
  }
}

std::string SettingsStore::Serialize() const {
  // Invalid UTF-8 (say, from a server's header) is written replaced, never thrown.
  return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool SettingsStore::Save() {
  ReportLoadProblems();
  return WriteDocument();
}

bool SettingsStore::WriteDocument() {
  if (!modified) return true;
  if (fileState == FileState::kUnreadable) {
    Report(false, path + " was not read: the settings are not saved over it");
    return false;
  }
  // The mode says what the user wants, whatever this process may write.
  if (IsReadOnlyFile(path)) {
    Report(false, path + " is read-only: the settings are not saved");
    return false;
  }
  bool keepOld = fileState == FileState::kMalformed || fileState == FileState::kRepaired;
  std::string keepOldAs = keepOld ? path + ".bad" : std::string();
  if (!WriteFileWhole(path, Serialize(), keepOldAs)) {
    Report(false, "Settings could not be saved: cannot write " + path);
    return false;
  }
  fileState = FileState::kRead;
  return true;
}

bool SettingsStore::CanSave(std::string& problem) const {
  if (fileState == FileState::kUnreadable) {
    problem = path + " was not read";
    return false;
  }
  if (IsReadOnlyFile(path)) {
    problem = path + " is read-only";
    return false;
  }
  TemporaryFile probe = CreateTemporaryFileFor(path);
  if (probe.file == nullptr) {
    problem = "cannot write " + path;
    return false;
  }
  std::fclose(probe.file);
  platform::RemoveFile(probe.path);
  return true;
}

void SettingsStore::Report(bool error, std::string text) {
  if (deferRecords) {
    pendingRecords.push_back({error, std::move(text)});
  } else if (error) {
    LOG(ERROR) << text;
  } else {
    LOG(WARNING) << text;
  }
}

void SettingsStore::ReportLoadProblems() {
  deferRecords = false;
  std::vector<Record> records;
  records.swap(pendingRecords);
  for (Record& record : records) Report(record.error, std::move(record.text));
}

nlohmann::json& SettingsStore::Member(const std::string& name) {
  if (document.is_null()) document = nlohmann::json::object();
  return document[name];
}

std::int32_t SettingsStore::GetInt(const std::string& name, std::int32_t fallback) {
  nlohmann::json& member = Member(name);
  if (member.is_number()) return ToInt32(member);
  return SetInt(name, fallback);
}

bool SettingsStore::GetBool(const std::string& name, bool fallback) {
  nlohmann::json& member = Member(name);
  if (member.is_boolean()) return member.get<bool>();
  return SetBool(name, fallback);
}

std::string& SettingsStore::GetString(const std::string& name, std::string& value) {
  nlohmann::json& member = Member(name);
  if (member.is_string()) {
    value = member.get<std::string>();
    return value;
  }
  SetString(name, value);
  return value;
}

std::int32_t SettingsStore::SetInt(const std::string& name, std::int32_t value) {
  Member(name) = value;
  modified = true;
  return value;
}

bool SettingsStore::SetBool(const std::string& name, bool value) {
  Member(name) = value;
  modified = true;
  return value;
}

std::string SettingsStore::SetString(const std::string& name, const std::string& value) {
  Member(name) = value;
  modified = true;
  return value;
}

bool SettingsStore::Toggle(const std::string& name, bool fallback) { return SetBool(name, !GetBool(name, fallback)); }

const nlohmann::json& SettingsStore::Peek(const std::string& name) const {
  static const nlohmann::json kMissing;
  if (!document.is_object()) return kMissing;
  auto member = document.find(name);
  return member != document.end() ? *member : kMissing;
}

void SettingsStore::SetValue(const std::string& name, nlohmann::json value) {
  Member(name) = std::move(value);
  modified = true;
}
