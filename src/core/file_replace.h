// Files the plugin rewrites are replaced whole or not at all: the new content
// goes to a temporary file beside the old one, which is then moved over it.
#pragma once

#include <string>

// The temporary file used for target: same folder, so the move stays on one volume.
std::string TemporaryPathFor(const std::string& target);

// Moves a complete temporary file over target. On failure the temporary file
// is removed and target is left as it was.
bool ReplaceFileWith(const std::string& temporary, const std::string& target);

// Writes text (in text mode) to a temporary file and moves it over path.
// False, with path untouched, when anything fails.
bool WriteFileWhole(const std::string& path, const std::string& text);
