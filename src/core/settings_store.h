// The settings store: one JSON document over Settings.json with typed
// accessors that store and return the caller's default for a missing or
// mistyped key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class SettingsStore {
 public:
  // When a file found missing is first written: at once, or only when
  // WriteIfMissing is called, for a store made while a library is loading
  // (the plugin's, which a tool may load without starting it).
  enum class MissingFile { kWriteNow, kWriteLater };
  explicit SettingsStore(std::string path, MissingFile missing = MissingFile::kWriteNow);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Replaces the document by the file's content; false when it cannot be
  // opened. A malformed file leaves an empty document, to be saved over it.
  bool Load();
  // Writes the document while something is unsaved; false when the file cannot
  // be written. The old file is replaced whole or not at all, keeping its mode;
  // a file that was not read, or that is read-only, is never replaced.
  bool Save();
  // Whether Save could write the file now, without writing it: false, with
  // what stands in the way in problem, when the file was not read, is
  // read-only or no file can be made beside it (the folder is not writable).
  bool CanSave(std::string& problem) const;
  // Writes the records of the load at construction, which runs before the
  // logger is configured; Save writes them too, when they are still waiting.
  void ReportLoadProblems();
  // Writes the document when the file was found missing and is still not
  // written; a file that exists, readable or not, is left alone.
  void WriteIfMissing();

  std::int32_t GetInt(const std::string& name, std::int32_t fallback);
  bool GetBool(const std::string& name, bool fallback);
  // Copies the member into value; otherwise stores value's content as the default.
  std::string& GetString(const std::string& name, std::string& value);

  std::int32_t SetInt(const std::string& name, std::int32_t value);
  bool SetBool(const std::string& name, bool value);
  std::string SetString(const std::string& name, const std::string& value);
  bool Toggle(const std::string& name, bool fallback);
  // A member of any type as it stands, null when missing; nothing is stored.
  const nlohmann::json& Peek(const std::string& name) const;
  // Replaces the member, of any type.
  void SetValue(const std::string& name, nlohmann::json value);

  // The document in its written form: 4-space pretty JSON and a final newline.
  std::string Serialize() const;
  bool IsModified() const { return modified; }

 private:
  // What the last load found at the path; kRepaired: read, with values
  // that their rules refuse replaced by defaults.
  enum class FileState { kMissing, kRead, kRepaired, kMalformed, kUnreadable };
  struct Record {
    bool error;  // otherwise a warning
    std::string text;
  };

  nlohmann::json& Member(const std::string& name);
  void ReadText(const std::string& text);
  void ReplaceRefusedValues();
  bool WriteDocument();
  void Report(bool error, std::string text);

  std::string path;
  nlohmann::json document;
  bool modified = false;
  FileState fileState = FileState::kMissing;
  // Records wait here while the constructor runs.
  bool deferRecords = false;
  std::vector<Record> pendingRecords;
};

// The process-wide store over Settings.json.
extern SettingsStore Settings;
