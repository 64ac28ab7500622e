#include "runtime/script_encoding.h"

namespace {

constexpr std::string_view kLittleEndianMark = "\xFF\xFE";
constexpr std::string_view kBigEndianMark = "\xFE\xFF";
constexpr std::string_view kBytecodeMark = "\x1BLJ";
// Wide enough for a few characters of code or a comment's start.
constexpr std::size_t kLookedAt = 16;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool IsUtf16Text(std::string_view bytes) {
  if (StartsWith(bytes, kLittleEndianMark) || StartsWith(bytes, kBigEndianMark)) return true;
  if (StartsWith(bytes, kBytecodeMark)) return false;
  return bytes.substr(0, kLookedAt).find('\0') != std::string_view::npos;
}
