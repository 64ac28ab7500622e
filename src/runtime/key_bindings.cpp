// Reading and writing the "keys" member of the settings.
#include "runtime/key_bindings.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/menu_keys.h"
#include "core/settings_store.h"
#include "libs/key_names.h"

namespace {

constexpr char kMember[] = "keys";
constexpr std::int32_t kDefaultMenuHotkey = 118;  // F7, as the main loop reads it

// Why the menu keeps a code to itself ("is a menu key", "opens the menu"),
// as the Keys page refuses it; null for a code a script may have.
const char* MenuClaim(DWORD code) {
  // The hotkey is read anew on each check, so a changed setting counts at once. It comes before
  // the fixed menu keys and decides the wording when a code is both.
  if (code == static_cast<DWORD>(Settings.GetInt("menu_hotkey", kDefaultMenuHotkey))) return "opens the menu";
  for (DWORD menuKey : menu_keys::kAll) {
    if (code == menuKey) return "is a menu key";
  }
  return nullptr;
}

// "keys"."keep.lua"."jump", as the records name an entry.
std::string EntryName(const std::string& file, const std::string& name = std::string()) {
  std::string text = std::string("Settings.json: \"") + kMember + "\".\"" + file + "\"";
  if (!name.empty()) text += ".\"" + name + "\"";
  return text;
}

bool IsKeyCode(const nlohmann::json& value) {
  // Turns away strings and also fractions such as 118.0. The range is then compared in 64 bits,
  // before any cast to DWORD: 4294967414 would otherwise shrink to 118 and pass.
  if (!value.is_number_integer()) return false;
  auto code = value.get<std::int64_t>();
  return code >= kFirstKeyCode && code <= kLastKeyCode;
}

}  // namespace

// Goes from the whole member to the script's entry to the key. What is missing at any level gives
// the fallback silently; what is there but unusable gives it with a warning. Nothing is written
// back.
DWORD StoredBinding(const std::string& file, const std::string& name, DWORD fallback) {
  const nlohmann::json& all = Settings.Peek(kMember);
  if (all.is_null()) return fallback;
  if (!all.is_object()) {
    LOG(WARNING) << "Settings.json: \"" << kMember << "\" is not an object of scripts: " << name << " of " << file
                 << " stays on " << KeyCodeName(fallback) << ", and the entry is left as it is";
    return fallback;
  }
  auto script = all.find(file);
  if (script == all.end()) return fallback;
  // find on a value that is not an object just reports end, so without this check a mistyped entry
  // would pass for a missing one, with no warning.
  if (!script->is_object()) {
    LOG(WARNING) << EntryName(file) << " is not an object of keys: " << name << " of " << file << " stays on "
                 << KeyCodeName(fallback)
                 << ", and the entry is left as it is";
    return fallback;
  }
  auto entry = script->find(name);
  if (entry == script->end()) return fallback;
  if (!IsKeyCode(*entry)) {
    LOG(WARNING) << EntryName(file, name) << " is not a key code from " << kFirstKeyCode << " to " << kLastKeyCode
                 << ": the key stays on " << KeyCodeName(fallback) << ", and the entry is left as it is";
    return fallback;
  }
  auto code = static_cast<DWORD>(entry->get<std::int64_t>());
  // Checked on reading too, as the file can be edited by hand and the menu's hotkey can change
  // after a binding was saved.
  if (const char* claim = MenuClaim(code)) {
    LOG(WARNING) << EntryName(file, name) << " binds " << KeyCodeName(code) << ", which " << claim
                 << ": the key stays on " << KeyCodeName(fallback) << ", and the entry is left as it is";
    return fallback;
  }
  return code;
}

// Works on a copy and writes the whole member back, so other scripts' bindings are kept. The code
// itself is not checked here; StoredBinding does that when it reads it.
bool StoreBinding(const std::string& file, const std::string& name, DWORD code) {
  nlohmann::json all = Settings.Peek(kMember);
  if (all.is_null()) all = nlohmann::json::object();
  const char* mistyped = nullptr;
  if (!all.is_object()) {
    mistyped = "\"keys\"";
  } else if (all.contains(file) && !all[file].is_object()) {
    mistyped = "its script's entry";
  }
  if (mistyped != nullptr) {
    LOG(WARNING) << EntryName(file, name) << " is not saved, as " << mistyped
                 << " is not an object: the binding to " << KeyCodeName(code) << " holds until the game ends";
    return false;
  }
  // Creates the script's object when there is none; on a number or an array the string key would
  // throw, hence the checks above.
  all[file][name] = code;
  Settings.SetValue(kMember, std::move(all));
  return true;
}

std::string KeyCodeName(DWORD code) {
  // The bound keeps the index inside the table, and codes without a name fall through to
  // hexadecimal: 300 becomes "key 0x12C".
  if (code < 256 && KeyNames[code] != nullptr) return KeyNames[code];
  char text[32];
  std::snprintf(text, sizeof text, "key 0x%02X", static_cast<unsigned>(code));
  return text;
}
