// SettingsStore: reading, typed access with defaults, and the whole-file write.
#include "core/settings_store.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "core/file_replace.h"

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

}  // namespace

SettingsStore::SettingsStore(std::string path) : path(std::move(path)) {
  document = nlohmann::json::parse(kBuiltInSettings, nullptr, false, false);
  modified = true;
  if (!Load()) Save();
}

bool SettingsStore::Load() {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) return false;
  nlohmann::json parsed = nlohmann::json::parse(file, nullptr, false, false);
  if (parsed.is_object()) {
    document = std::move(parsed);
    modified = false;
  } else {
    document = nullptr;
    modified = true;
  }
  return true;
}

std::string SettingsStore::Serialize() const {
  // Invalid UTF-8 (say, from a server's header) is written replaced, never thrown.
  return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool SettingsStore::Save() {
  if (!modified) return true;
  return WriteFileWhole(path, Serialize());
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
