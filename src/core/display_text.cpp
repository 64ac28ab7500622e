// Escaping and clipping of texts for the screen.
#include "core/display_text.h"

#include <cstdio>
#include <vector>

namespace display_text {

namespace {

// Makes text fit one line of limited length. EscapeControls works byte by byte, while Clip and
// ClipMiddle take the byte offset of each character from CharacterStarts and cut only at those
// offsets. OneLine and OneLineName escape first and clip second, so the characters that escaping
// adds count towards the limit.
constexpr char kEllipsis[] = "...";
constexpr std::size_t kEllipsisLength = sizeof kEllipsis - 1;

struct NamedEscape {
  char character;
  const char* escape;
};

const NamedEscape kNamedEscapes[] = {{'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}};

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

void AppendEscape(std::string& out, char character) {
  for (const NamedEscape& named : kNamedEscapes) {
    if (named.character != character) continue;
    out += named.escape;
    return;
  }
  char code[8];
  std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(character));
  out += code;
}

// The length of the UTF-8 sequence that starts at text[at]: its lead byte's
// length when every continuation byte is there, otherwise 1.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  // Bytes 0x80 to 0xc1 and from 0xf5 up cannot start a valid sequence, so they count as one
  // character each.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                                     : lead >= 0xf0 && lead < 0xf5 ? 4 : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xc0) != 0x80) return 1;
  }
  return length;
}

// Where each character starts, and the text's end.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
  // One entry more than there are characters, so callers subtract 1; an empty text gives just {0}.
  // SequenceLength is at least 1, so the loop always advances.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); at += SequenceLength(text, at)) starts.push_back(at);
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char character : text) {
    if (IsControl(static_cast<unsigned char>(character))) {
      AppendEscape(out, character);
    } else {
      out += character;
    }
  }
  return out;
}

std::string Clip(const std::string& text, std::size_t maxCharacters) {
  std::vector<std::size_t> starts = CharacterStarts(text);
  std::size_t characters = starts.size() - 1;
  if (characters <= maxCharacters) return text;
  // Too little room for any text beside the dots: a limit of 2 gives "..". It also keeps the
  // subtraction below from wrapping around.
  if (maxCharacters <= kEllipsisLength) return std::string(kEllipsis, maxCharacters);
  return text.substr(0, starts[maxCharacters - kEllipsisLength]) + kEllipsis;
}

std::string ClipMiddle(const std::string& text, std::size_t maxCharacters) {
  std::vector<std::size_t> starts = CharacterStarts(text);
  std::size_t characters = starts.size() - 1;
  if (characters <= maxCharacters) return text;
  if (maxCharacters <= kEllipsisLength) return std::string(kEllipsis, maxCharacters);
  std::size_t kept = maxCharacters - kEllipsisLength;
  // An odd character goes to the head: with a limit of 10, 7 are kept, 4 in front and 3 at the
  // end, so "abcdefghijklmnop" becomes "abcd...nop".
  std::size_t tail = kept / 2;
  std::size_t head = kept - tail;
  return text.substr(0, starts[head]) + kEllipsis + text.substr(starts[characters - tail]);
}

std::string OneLine(const std::string& text, std::size_t maxCharacters) {
  return Clip(EscapeControls(text), maxCharacters);
}

std::string OneLineName(const std::string& name, std::size_t maxCharacters) {
  return ClipMiddle(EscapeControls(name), maxCharacters);
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // An empty what is found at every position, so the loop would never end.
  if (what.empty()) return text;
  // The search goes on behind the inserted text, so replacing "a" by "aa" does not find its own
  // result again.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

}  // namespace display_text
