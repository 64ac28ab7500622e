// The file of a script's saved data: Tarvik/Data/<script file name>.json,
// replaced whole at each save, read back at each load. A file that cannot be
// read back is reported once and kept beside as <name>.json.bad when the
// script next saves, so nothing it saved before is lost without a word.
#pragma once

#include <cstddef>
#include <string>

// What the plugin knows of one script's data file.
struct SavedDataStatus {
  bool checked = false;  // read (or written) since the start, so damaged holds
  bool damaged = false;  // to be kept as .bad by the next save
  bool reported = false;  // its WARNING is logged
};

// The data file's name for a script file: characters that a file name cannot
// hold on Windows (and '%', the escape itself) become %XX, and a device name
// such as CON gets its first letter escaped, so every script has a file of its own.
std::string EscapedScriptFileName(const std::string& scriptFile);
std::string SavedDataFileName(const std::string& scriptFile);
std::string SavedDataPath(const std::string& scriptFile);

enum class LoadOutcome { kNothing, kLoaded, kDamaged };

struct LoadedData {
  LoadOutcome outcome = LoadOutcome::kNothing;
  std::string packed;   // kLoaded: the value, packed
  std::string problem;  // kDamaged: the path and what is wrong with it
};

// Reads the script's data file. A damaged one logs its WARNING once. Never throws.
LoadedData LoadSavedData(const std::string& scriptFile, SavedDataStatus& status);

enum class SaveOutcome { kSaved, kTooLarge, kNotFinite, kFailed };

struct SaveResult {
  SaveOutcome outcome = SaveOutcome::kFailed;
  std::size_t size = 0;  // kTooLarge: the JSON's length
  double number = 0;     // kNotFinite: the number refused
  std::string problem;   // kFailed: why nothing was written
};

// Writes the packed value as the script's data file, keeping a damaged old
// file as .bad first. Never throws.
SaveResult SaveData(const std::string& scriptFile, const std::string& packed, SavedDataStatus& status);
