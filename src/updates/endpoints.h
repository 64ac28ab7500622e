// The two addresses the update checks ask. The environment variables
// TARVIK_TAGS_URL and TARVIK_NATIVEDB_URL, when set and not empty, replace
// them (for mirrors, and for tests against a local server).
#pragma once

#include <string>

// The release tags of the plugin's repository, newest first.
std::string TagsEndpoint();
// The published native database file.
std::string NativeDBEndpoint();
// The release page of a tag: the tag, percent-encoded as one path segment,
// after the releases prefix, so that no reply can change what gets opened.
std::string ReleasePageUrl(const std::string& tag);
