// What each setting the plugin reads may hold, and its default. A value
// outside its rule is the user's mistake: reported by name when the file is
// read and replaced by the default, with the file kept for the user.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

struct SettingRule {
  const char* name;
  const char* fallback;  // the default, as JSON text
  const char* expected;  // what the value must be, as the warning says it
  bool (*accepts)(const nlohmann::json& value);
};

// One row per setting, in the order of their names.
extern const SettingRule SettingRules[];
extern const std::size_t SettingRuleCount;
