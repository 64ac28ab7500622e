// Whether the plugin can make files in a folder, found by making one: the
// folder's attributes do not tell (access rights, a read-only volume, the
// virtualisation Windows puts in front of Program Files).
#pragma once

#include <string>

// True when a new file could be made in folder (which ends in a separator);
// the file is removed again. Otherwise the system's reason is in problem.
bool CanCreateFilesIn(const std::string& folder, std::string& problem);
