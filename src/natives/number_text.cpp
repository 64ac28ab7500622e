// Base-16 and base-10 readers for the database's number texts. Written by
// hand so that neither the locale nor errno plays a part.
#include "natives/number_text.h"

#include <limits>

namespace {

// The white space of the C locale, as strtoull skips it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c, int base) {
  int value = base;  // not a digit unless set below
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

std::string_view SkipSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  return text;
}

// Reads the leading digits of text; empty when there is none or the value
// exceeds limit.
std::optional<std::uint64_t> ReadDigits(std::string_view text, int base, std::uint64_t limit) {
  std::uint64_t value = 0;
  bool anyDigit = false;
  for (char c : text) {
    int digit = DigitValue(c, base);
    if (digit < 0) break;
    if (value > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    anyDigit = true;
  }
  if (!anyDigit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> ReadHexUInt64(std::string_view text) {
  text = SkipSpace(text);
  // As with strtoull, "0x" not followed by a hexadecimal digit is the number 0
  // followed by ignored text.
  bool prefixed = text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && DigitValue(text[2], 16) >= 0;
  if (prefixed) text.remove_prefix(2);
  return ReadDigits(text, 16, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::uint32_t> ReadDecimalUInt32(std::string_view text) {
  auto value = ReadDigits(SkipSpace(text), 10, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}
