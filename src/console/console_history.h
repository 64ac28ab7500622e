// The lines run in the console, newest last, kept across starts in a file,
// and the walk through them with Up and Down.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ConsoleHistory {
 public:
  static constexpr std::size_t kMaxEntries = 200;
  // A longer line in the file is taken for damage and skipped.
  static constexpr std::size_t kMaxEntryBytes = 16384;

  // Replaces the entries by the file's; a missing file is an empty history.
  // False, with a WARNING record naming the file, when it cannot be read.
  bool Load(const std::string& path);
  // Writes the entries through the safe file replacement: false, with the
  // old file untouched, when that fails.
  bool Save(const std::string& path) const;

  // Adds a line run (a chunk of several lines is one entry); the same line
  // twice in a row is kept once. Ends any walk.
  void Add(const std::string& entry);
  // The walk: Older from the line being typed goes to the newest entry and
  // keeps what was typed to come back to; Newer past the newest gives it back.
  // Each returns what the input line should show, or false at the end.
  bool Older(const std::string& typed, std::string& shown);
  bool Newer(std::string& shown);
  void EndWalk() { walk = kNotWalking; }

  const std::vector<std::string>& Entries() const { return entries; }

 private:
  static constexpr std::size_t kNotWalking = static_cast<std::size_t>(-1);
  std::vector<std::string> entries;
  std::size_t walk = kNotWalking;
  std::string typed;
};

// An entry as a line of the file and back: a backslash and a line end are
// escaped as \\ and \n. False for a line that is not a well-formed entry.
std::string EscapeHistoryEntry(const std::string& entry);
bool UnescapeHistoryLine(const std::string& line, std::string& entry);
