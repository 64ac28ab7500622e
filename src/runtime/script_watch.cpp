// Reload on save. Each look compares every registered script's file (its
// last write time and size) and the scripts folder with what the previous
// look saw. A changed file is reloaded as the menu's Reload does; a changed
// folder is scanned, so a new file starts. A deleted file is left alone: its
// script keeps running until it is reloaded.
#include "runtime/script_watch.h"

#include <map>
#include <string>

#include "core/logging.h"
#include "core/settings_store.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"
#include "runtime/script_registry.h"

namespace {

constexpr DWORD kLookIntervalMs = 500;

struct FileStamp {
  UINT64 writeTime = 0;
  UINT64 size = 0;
  bool operator==(const FileStamp& other) const { return writeTime == other.writeTime && size == other.size; }
};

bool looked = false;
DWORD lastLook = 0;
// What the last look saw, by script file name; a file that was gone then
// keeps the stamp it had before.
std::map<std::string, FileStamp> scriptStamps;
bool folderSeen = false;
FileStamp folderStamp;

bool ReadStamp(const std::string& path, FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!platform::FileAttributes(path, data)) return false;
  stamp.writeTime = (static_cast<UINT64>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  stamp.size = (static_cast<UINT64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// The folder without its closing separator, as every platform takes it.
std::string ScriptsFolder() {
  std::string folder = paths::kScriptsDir;
  folder.pop_back();
  return folder;
}

void LookAtScripts() {
  std::map<std::string, FileStamp> seen;
  for (auto& entry : Scripts) {
    auto previous = scriptStamps.find(entry.first);
    FileStamp stamp;
    if (!ReadStamp(entry.second->GetPath(), stamp)) {
      if (previous != scriptStamps.end()) seen[entry.first] = previous->second;
      continue;
    }
    seen[entry.first] = stamp;
    if (previous == scriptStamps.end() || previous->second == stamp) continue;
    LOG(INFO) << entry.second->GetLogPath() << " changed, reloading";
    entry.second->Load();
  }
  // Unloaded scripts drop out here; a file scanned anew starts from its own stamp.
  scriptStamps.swap(seen);
}

// True when files came or went since the last look.
bool FolderChanged() {
  FileStamp stamp;
  if (!ReadStamp(ScriptsFolder(), stamp)) return false;
  bool changed = folderSeen && !(folderStamp == stamp);
  folderSeen = true;
  folderStamp = stamp;
  return changed;
}

void Forget() {
  scriptStamps.clear();
  folderSeen = false;
}

}  // namespace

void WatchScriptFiles() {
  DWORD now = GetTickCount();
  if (looked && now - lastLook < kLookIntervalMs) return;
  looked = true;
  lastLook = now;
  if (!Settings.GetBool("reload_on_change", false)) {
    Forget();
    return;
  }
  LookAtScripts();
  if (FolderChanged()) TarvikScanScripts();
}
