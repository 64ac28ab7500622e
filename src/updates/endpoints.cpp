// The built-in update addresses and their environment overrides.
#include "updates/endpoints.h"

#include <cstdlib>

namespace {

constexpr const char* kTagsUrl = "https://api.github.com/repos/tarvik-dev/tarvik/tags";
constexpr const char* kReleasePagePrefix = "https://github.com/tarvik-dev/tarvik/releases/tag/";
constexpr const char* kNativeDBUrl = "https://raw.githubusercontent.com/alloc8or/rdr3-nativedb-data/master/natives.json";

std::string FromEnvironment(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  // An empty variable counts as unset. The chosen text is copied into the returned string, so
  // later environment changes cannot affect it.
  return value != nullptr && *value != '\0' ? value : builtIn;
}

// Explicit ASCII ranges keep the answer independent of the C locale, unlike isalnum.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string PercentEncodeSegment(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned bytes keep the shift below within 0 to 15; a negative char would index before kHex.
  // For example '/' is 0x2F, giving "%2F", and '%' itself becomes "%25".
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      encoded += static_cast<char>(c);
      continue;
    }
    encoded += '%';
    encoded += kHex[c >> 4];
    encoded += kHex[c & 0x0F];
  }
  return encoded;
}

}  // namespace

std::string TagsEndpoint() { return FromEnvironment("TARVIK_TAGS_URL", kTagsUrl); }

// The prefix has no environment override, so a replaced tags address still leads to this page.
std::string ReleasePageUrl(const std::string& tag) { return kReleasePagePrefix + PercentEncodeSegment(tag); }

std::string NativeDBEndpoint() { return FromEnvironment("TARVIK_NATIVEDB_URL", kNativeDBUrl); }
