// The rules of the settings the plugin reads. A number that must be a whole
// one is refused with a fraction (0.5 ms would turn the hang guard off, a key
// code 118.9 is no key), and so is one beyond what its reader can take.
#include "core/setting_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/menu_keys.h"

namespace {

using json = nlohmann::json;

// The value as a whole number within [low, high]; false for anything else.
bool ReadWhole(const json& value, std::int64_t low, std::int64_t high, std::int64_t& whole) {
  if (value.is_number_unsigned()) {
    std::uint64_t number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(high)) return false;
    whole = static_cast<std::int64_t>(number);
    return whole >= low;
  }
  if (value.is_number_integer()) {
    whole = value.get<std::int64_t>();
    return whole >= low && whole <= high;
  }
  if (!value.is_number_float()) return false;
  double number = value.get<double>();
  if (!(number >= static_cast<double>(low) && number <= static_cast<double>(high))) return false;
  if (std::trunc(number) != number) return false;
  whole = static_cast<std::int64_t>(number);
  return true;
}

bool IsBoolean(const json& value) { return value.is_boolean(); }

bool IsText(const json& value) { return value.is_string(); }

// A key the menu steps with would open or close it at every step.
bool IsMenuHotkey(const json& value) {
  std::int64_t key = 0;
  if (!ReadWhole(value, 1, 254, key)) return false;
  return std::find(std::begin(menu_keys::kAll), std::end(menu_keys::kAll), static_cast<DWORD>(key)) ==
         std::end(menu_keys::kAll);
}

// The menu takes any position modulo 3, and the hang guard any limit up to
// what 32 bits hold.
bool IsWhole32(const json& value) {
  std::int64_t whole = 0;
  return ReadWhole(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), whole);
}

bool IsPort(const json& value) {
  std::int64_t port = 0;
  return ReadWhole(value, 1, 65535, port);
}

}  // namespace

const SettingRule SettingRules[] = {
    {"auto_updates", "false", "true or false", IsBoolean},
    {"autorun", "true", "true or false", IsBoolean},
    {"console_hotkey", "192", "a key code from 1 to 254 that the menu does not step with", IsMenuHotkey},
    {"debugger", "false", "true or false", IsBoolean},
    {"debugger_port", "4711", "a port number from 1 to 65535", IsPort},
    {"menu_hotkey", "118", "a key code from 1 to 254 that the menu does not step with", IsMenuHotkey},
    {"menu_position", "0", "a whole number (0 left, 1 center, 2 right)", IsWhole32},
    {"nativedb_etag", "\"W/\\\"\\\"\"", "text", IsText},
    {"reload_on_change", "false", "true or false", IsBoolean},
    {"script_time_limit_ms", "5000", "a whole number of milliseconds (0 or less turns the guard off)", IsWhole32},
};

const std::size_t SettingRuleCount = sizeof SettingRules / sizeof SettingRules[0];
