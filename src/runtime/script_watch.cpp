// Reload on save. Each look compares every registered script's file (its
// last write time and size) and the scripts folder with what the previous
// look saw. A changed file is reloaded as the menu's Reload does, and a
// changed folder is scanned, so a new file starts; both only once the change
// has settled: an editor that writes in pieces changes the stamp at every
// piece, and a half-written file must not run. So a change is acted on at the
// first look that finds the stamp as the look before left it. A deleted file
// is left alone: its script keeps running until it is reloaded.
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

// A stamp as a look saw it, and whether it is still to be acted on.
struct SeenStamp {
  FileStamp stamp;
  bool changed = false;
};

bool looked = false;
DWORD lastLook = 0;
// What the last look saw, by script file name; a file that was gone then
// keeps the stamp it had before.
std::map<std::string, SeenStamp> scriptStamps;
bool folderSeen = false;
SeenStamp folderStamp;

// Takes the stamp a look found; true when it had changed and has now stayed
// the same for a whole period.
bool Settled(SeenStamp& seen, const FileStamp& found) {
  if (!(seen.stamp == found)) {
    seen.stamp = found;
    seen.changed = true;
    return false;
  }
  bool settled = seen.changed;
  seen.changed = false;
  return settled;
}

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
  std::map<std::string, SeenStamp> seen;
  for (auto& entry : Scripts) {
    auto previous = scriptStamps.find(entry.first);
    FileStamp stamp;
    if (!ReadStamp(entry.second->GetPath(), stamp)) {
      if (previous != scriptStamps.end()) seen[entry.first] = previous->second;
      continue;
    }
    if (previous == scriptStamps.end()) {
      seen[entry.first].stamp = stamp;
      continue;
    }
    SeenStamp& current = seen[entry.first] = previous->second;
    if (!Settled(current, stamp)) continue;
    LOG(INFO) << entry.second->GetLogPath() << " changed, reloading";
    entry.second->Load();
  }
  // Unloaded scripts drop out here; a file scanned anew starts from its own stamp.
  scriptStamps.swap(seen);
}

// True when files came or went, and the folder has stayed so since.
bool FolderChanged() {
  FileStamp stamp;
  if (!ReadStamp(ScriptsFolder(), stamp)) return false;
  if (!folderSeen) {
    folderSeen = true;
    folderStamp = {stamp, false};
    return false;
  }
  return Settled(folderStamp, stamp);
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
