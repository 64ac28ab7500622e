// Files the plugin rewrites are replaced whole or not at all: the new content
// goes to a temporary file beside the old one, which is then moved over it.
#pragma once

#include <cstdio>
#include <string>

// A temporary file open for writing in text mode, and its path.
struct TemporaryFile {
  std::FILE* file = nullptr;  // null when none could be created
  std::string path;
};

// Creates a fresh temporary file beside target (same folder, so the move
// stays on one volume) under a short name of its own, ".tarvik-<random>.tmp",
// whatever the length of target's name. The file is created exclusively:
// whatever already has that name, a link to somewhere else included, is
// never opened. It gets the mode of target when target is a regular file.
TemporaryFile CreateTemporaryFileFor(const std::string& target);
constexpr char kTemporaryNamePrefix[] = ".tarvik-";
// The length of that name: the prefix, sixteen digits and ".tmp".
constexpr std::size_t kTemporaryNameLength = sizeof kTemporaryNamePrefix - 1 + 16 + 4;

// True when a file exists at path and its mode says the user made it
// read-only; the plugin never replaces such a file, whatever it may write.
bool IsReadOnlyFile(const std::string& path);

// Moves a complete temporary file over target; a link at target is replaced
// by the file, never written through. On failure the temporary file is
// removed and target is left as it was.
bool ReplaceFileWith(const std::string& temporary, const std::string& target);

// Writes text (in text mode) to a temporary file and moves it over path.
// False, with path untouched, when anything fails. With keepOldAs, the old
// file is moved there first (replacing what is there), and back on failure.
bool WriteFileWhole(const std::string& path, const std::string& text, const std::string& keepOldAs = {});
