// Reading and writing a script's data file. The file is only ever replaced
// whole (written beside, then moved over it), so a link planted at its path is
// replaced, never written through.
#include "runtime/saved_data.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/file_read.h"
#include "core/file_replace.h"
#include "core/logging.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/win32.h"
#include "runtime/saved_values.h"

namespace {

namespace fs = std::filesystem;

// Names Windows keeps for devices, whatever extension follows them.
const char* const kDeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// A file this much larger than any save is not read at all.
constexpr std::uintmax_t kMaxReadBytes = 2 * kMaxSavedDataBytes;

// The '%' is in the list so that an escape cannot be confused with a name that already holds one:
// "a%3F" becomes "a%253F", while "a?" becomes "a%3F". Bytes from 0x80 up pass unchanged, which
// leaves UTF-8 names readable.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*%", c) != nullptr; }

// Compares what stands before the first dot, in upper case, so "con", "Con.lua" and "con.x.lua"
// all match CON, while "console.lua" does not.
bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : kDeviceNames) {
    if (stem == device) return true;
  }
  return false;
}

// Four bytes hold '%', two hex digits and the terminating zero: '?' (0x3F) gives "%3F".
void AppendEscaped(std::string& out, unsigned char c) {
  char escaped[4];
  std::snprintf(escaped, sizeof escaped, "%%%02X", c);
  out += escaped;
}

std::string BadPathFor(const std::string& path) { return path + ".bad"; }

// The problem of a file that is there but does not read back as saved data.
bool FindDamage(const std::string& path, std::string& packed, std::string& problem, bool& present) {
  // An error here is not reported: a file whose size cannot be had goes on to ReadWholeFile, whose
  // outcome tells a missing file from an unreadable one.
  std::error_code error;
  std::uintmax_t size = fs::file_size(platform::FileSystemPath(path), error);
  if (!error && size > kMaxReadBytes) {
    present = true;
    problem = "it is larger than " + std::to_string(kMaxReadBytes) + " bytes";
    return true;
  }
  FileContent content = ReadWholeFile(path);
  present = content.outcome != FileReadOutcome::kMissing;
  // A missing file is no damage. With present false, LoadSavedData turns this into kNothing
  // instead of kLoaded.
  if (content.outcome == FileReadOutcome::kMissing) return false;
  if (content.outcome == FileReadOutcome::kNotRegular) {
    problem = "it is " + content.problem + ", not a regular file";
    return true;
  }
  if (content.outcome == FileReadOutcome::kFailed) {
    problem = "it cannot be read: " + content.problem;
    return true;
  }
  // ReadSavedText returns true on success, hence the negation; it fills packed for a good file and
  // problem for a bad one.
  return !ReadSavedText(content.text, packed, problem);
}

void ReportDamage(const std::string& path, const std::string& problem, SavedDataStatus& status) {
  // Both a load and the check before a save come here, so the flag keeps the same damage from
  // being logged twice.
  if (status.reported) return;
  status.reported = true;
  LOG(WARNING) << "Saved data " << path << " is damaged (" << problem << "): it is kept as " << BadPathFor(path)
               << " at the next save";
}

// Knows whether the file now at path is damaged, reading it the first time.
void CheckFile(const std::string& path, SavedDataStatus& status) {
  // After a load or a successful save the answer is already in status, and the file is not read
  // again.
  if (status.checked) return;
  // The value read is dropped: a save needs to know whether the old file reads back, not what it
  // holds.
  std::string packed, problem;
  bool present = false;
  status.damaged = FindDamage(path, packed, problem, present);
  status.checked = true;
  if (status.damaged) ReportDamage(path, problem, status);
}

bool MakeDataFolder(std::string& problem) {
  // GetLastError is asked right after CreateFolder fails; another system call between the two
  // could replace the code.
  if (platform::CreateFolder(paths::kDataDir) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  problem = std::string("cannot create the folder ") + paths::kDataDir;
  return false;
}

SaveResult Failed(std::string problem) {
  SaveResult result;
  result.outcome = SaveOutcome::kFailed;
  result.problem = std::move(problem);
  return result;
}

SaveResult WriteText(const std::string& path, const std::string& text, SavedDataStatus& status) {
  std::string problem;
  if (!MakeDataFolder(problem)) return Failed(problem);
  // This must come before the write. Once the file is replaced, a damaged one could no longer be
  // recognised and kept.
  CheckFile(path, status);
  std::string keepAs = status.damaged ? BadPathFor(path) : std::string();
  // A failed write returns with status untouched, so damaged stays set and the next save tries
  // again to keep the old file.
  if (!WriteFileWhole(path, text, keepAs)) return Failed("cannot write " + path);
  if (status.damaged) LOG(WARNING) << "The damaged saved data " << path << " was kept as " << keepAs;
  // The new file came from MakeSavedText, so it counts as checked. Clearing reported lets damage
  // found by a later load be logged again.
  status = SavedDataStatus{};
  status.checked = true;
  SaveResult result;
  result.outcome = SaveOutcome::kSaved;
  return result;
}

}  // namespace

std::string EscapedScriptFileName(const std::string& scriptFile) {
  std::string name;
  for (std::size_t i = 0; i < scriptFile.size(); ++i) {
    auto c = static_cast<unsigned char>(scriptFile[i]);
    // A device name needs one changed character to stop being one: "con.lua" becomes "%63on.lua".
    // The rest of the name stays readable.
    bool escape = NeedsEscape(c) || (i == 0 && IsDeviceName(scriptFile));
    if (escape) {
      AppendEscaped(name, c);
    } else {
      name += static_cast<char>(c);
    }
  }
  return name;
}

std::string SavedDataFileName(const std::string& scriptFile) { return EscapedScriptFileName(scriptFile) + ".json"; }

std::string SavedDataPath(const std::string& scriptFile) { return paths::kDataDir + SavedDataFileName(scriptFile); }

LoadedData LoadSavedData(const std::string& scriptFile, SavedDataStatus& status) {
  LoadedData loaded;
  try {
    std::string path = SavedDataPath(scriptFile);
    std::string problem;
    bool present = false;
    // A load reads the file each time, whatever status says, and then refreshes status for the
    // next save.
    bool damaged = FindDamage(path, loaded.packed, problem, present);
    status.checked = true;
    status.damaged = damaged;
    if (!damaged) {
      // A file that reads well ends the earlier report, so that new damage gets its own WARNING.
      status.reported = false;
      loaded.outcome = present ? LoadOutcome::kLoaded : LoadOutcome::kNothing;
      return loaded;
    }
    loaded.outcome = LoadOutcome::kDamaged;
    // The reader may have packed part of the value before it refused the rest.
    loaded.packed.clear();
    loaded.problem = path + " is damaged: " + problem;
    ReportDamage(path, problem, status);
  } catch (...) {
    loaded = LoadedData{};
    loaded.outcome = LoadOutcome::kDamaged;
    loaded.problem = "not enough memory to read the saved data";
  }
  return loaded;
}

SaveResult SaveData(const std::string& scriptFile, const std::string& packed, SavedDataStatus& status) {
  try {
    // The text is made before the file or its folder is touched, so a value that is refused leaves
    // the last save as it was.
    SavedText text = MakeSavedText(packed);
    SaveResult result;
    result.size = text.size;
    result.number = text.number;
    switch (text.outcome) {
      // WriteText returns a result of its own; the size and number set above serve the two
      // refusals below.
      case SavedTextOutcome::kMade: return WriteText(SavedDataPath(scriptFile), text.text, status);
      case SavedTextOutcome::kTooLarge: result.outcome = SaveOutcome::kTooLarge; return result;
      case SavedTextOutcome::kNotFinite: result.outcome = SaveOutcome::kNotFinite; return result;
      // Leaves the switch for the shared failure at the end, which an exception reaches too.
      case SavedTextOutcome::kNoMemory: break;
    }
  } catch (...) {
  }
  return Failed("not enough memory to save");
}
