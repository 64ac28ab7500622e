// The script registry's operations: the folder scan that registers new
// scripts, and reloading, switching and unloading them all or one. The
// registry itself is a process-wide object of the plugin's entry.
#include "runtime/script_registry.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "core/settings_store.h"
#include "platform/paths.h"
#include "platform/win32.h"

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

// Script names compare as the platform's file system compares them: without
// regard to case on Windows.
bool SameScriptName(std::string_view a, std::string_view b) {
#if defined(_WIN32)
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
#else
  return a == b;
#endif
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
    if (SameScriptName(entry.first, fileName)) return entry.second;
  }
  return nullptr;
}

bool TarvikScanScripts() {
  LOG(INFO) << "Searching for new scripts...";
  WIN32_FIND_DATAA entry;
  HANDLE listing = FindFirstFileA(paths::kScriptPattern, &entry);
  if (listing == INVALID_HANDLE_VALUE) return false;
  bool autorun = Settings.GetBool("autorun", true);
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!HasScriptExtension(entry.cFileName)) continue;
    if (Scripts.count(entry.cFileName) != 0) continue;
    auto* script = new LuaScript(std::string(paths::kScriptsDir) + entry.cFileName);
    Scripts[entry.cFileName] = script;
    if (autorun) {
      script->Load();
    } else {
      LOG(WARNING) << "Script " << script->GetPath() << " found but not loaded (autorun disabled)";
    }
  } while (FindNextFileA(listing, &entry));
  FindClose(listing);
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
