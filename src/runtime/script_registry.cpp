// The script registry's operations: the folder scan that registers new
// scripts, and reloading, switching and unloading them all or one. The
// registry itself is a process-wide object of the plugin's entry.
#include "runtime/script_registry.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "core/logging.h"
#include "core/settings_store.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"
#include "runtime/module_tarvik.h"

namespace {

// Windows matches "*.lua" against 8.3 short names too, so x.luac and
// x.lua.bak are listed; a script's name really ends in .lua, in any case.
bool HasScriptExtension(const char* name) {
  static const char kExtension[] = ".lua";
  size_t length = std::strlen(name);
  if (length < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[length - 4 + i])) != kExtension[i]) return false;
  }
  return true;
}

// The registry keeps the names as they were first listed; the file system
// may list the same file under another letter case after a rename.
bool IsRegistered(const std::string& name) {
  if (Scripts.count(name) != 0) return true;
  for (const auto& entry : Scripts) {
    if (platform::SameFileName(entry.first, name)) return true;
  }
  return false;
}

// Scripts in subfolders are not loaded: a player who unpacked a mod into a
// folder of its own is told so once per scan, for every such folder.
void WarnAboutSubfolders() {
  std::vector<platform::FoundFile> listing;
  if (!platform::ListFiles(std::string(paths::kScriptsDir) + "*", listing)) return;
  for (const platform::FoundFile& entry : listing) {
    if (!entry.directory || entry.name == "." || entry.name == "..") continue;
    LOG(WARNING) << paths::kScriptsDir << entry.name << " is a folder: scripts in subfolders are not loaded";
  }
}

void DestroyFirstScript() {
  auto first = Scripts.begin();
  delete first->second;
  Scripts.erase(first);
}

}  // namespace

LuaScript* FindScript(std::string_view fileName) {
  auto exact = Scripts.find(std::string(fileName));
  if (exact != Scripts.end()) return exact->second;
  for (auto& entry : Scripts) {
    if (platform::SameFileName(entry.first, std::string(fileName))) return entry.second;
  }
  return nullptr;
}

bool TarvikScanScripts() {
  LOG(INFO) << "Searching for new scripts...";
  std::vector<platform::FoundFile> listing;
  if (!platform::ListFiles(paths::kScriptPattern, listing)) return false;
  WarnAboutSubfolders();
  bool autorun = Settings.GetBool("autorun", true);
  for (const platform::FoundFile& entry : listing) {
    if (entry.directory) continue;
    if (!HasScriptExtension(entry.name.c_str())) continue;
    if (IsRegistered(entry.name)) continue;
    auto* script = new LuaScript(std::string(paths::kScriptsDir) + entry.name);
    Scripts[entry.name] = script;
    // A name that another script answered to may now find this one.
    ForgetCallTargets();
    if (autorun) {
      script->Load();
    } else {
      LOG(WARNING) << "Script " << script->GetLogPath() << " found but not loaded (autorun disabled)";
    }
  }
  return true;
}

void ReloadAllScripts() {
  for (auto& entry : Scripts) entry.second->Load();
}

void SetAllScriptsEnabled(bool wanted) {
  for (auto& entry : Scripts) entry.second->SetEnabled(wanted);
}

void UnloadAllScripts() {
  while (!Scripts.empty()) DestroyFirstScript();
}

void UnloadScript(LuaScript* script) {
  for (auto it = Scripts.begin(); it != Scripts.end();) {
    it = it->second == script ? Scripts.erase(it) : std::next(it);
  }
  delete script;
}
