// Files the plugin rewrites are replaced whole or not at all: the new content
// goes to a temporary file beside the old one, which is then moved over it.
#pragma once

#include <cstdio>
#include <string>

// The temporary file used for target: same folder, so the move stays on one volume.
std::string TemporaryPathFor(const std::string& target);

// Creates (or empties) a temporary file for writing in text mode; null when
// the path cannot be a regular file of ours (a FIFO there never blocks).
std::FILE* OpenTemporaryFile(const std::string& temporary);

// True when a file exists at path and its mode says the user made it
// read-only; the plugin never replaces such a file, whatever it may write.
bool IsReadOnlyFile(const std::string& path);

// Moves a complete temporary file over target, giving it target's mode. On
// failure the temporary file is removed and target is left as it was.
bool ReplaceFileWith(const std::string& temporary, const std::string& target);

// Writes text (in text mode) to a temporary file and moves it over path.
// False, with path untouched, when anything fails. With keepOldAs, the old
// file is moved there first (replacing what is there), and back on failure.
bool WriteFileWhole(const std::string& path, const std::string& text, const std::string& keepOldAs = {});
