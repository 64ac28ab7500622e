// The built-in update addresses and their environment overrides.
#include "updates/endpoints.h"

#include <cstdlib>

namespace {

constexpr const char* kTagsUrl = "https://api.github.com/repos/tarvik-dev/tarvik/tags";
constexpr const char* kNativeDBUrl = "https://raw.githubusercontent.com/alloc8or/rdr3-nativedb-data/master/natives.json";

std::string FromEnvironment(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : builtIn;
}

}  // namespace

std::string TagsEndpoint() { return FromEnvironment("TARVIK_TAGS_URL", kTagsUrl); }

std::string NativeDBEndpoint() { return FromEnvironment("TARVIK_NATIVEDB_URL", kNativeDBUrl); }
