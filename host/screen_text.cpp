// Decoding of drawn texts for the screenshots, and their UTF-8 form.
#include "host/screen_text.h"

namespace {

// The second byte's range after a lead byte, which rules out overlong forms,
// surrogates and code points past U+10FFFF (the Unicode standard's table of
// well-formed sequences).
struct Lead {
  unsigned char first, last;  // lead bytes
  int length;
  unsigned char low, high;  // the second byte's range
};

const Lead kLeads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The length of the well-formed sequence at text[at] and its code point in
// point; 0 when there is none.
int Sequence(const std::string& text, size_t at, int& point) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  if (byte(0) < 0x80) {
    point = byte(0);
    return 1;
  }
  for (const Lead& lead : kLeads) {
    if (byte(0) < lead.first || byte(0) > lead.last) continue;
    if (at + lead.length > text.size() || byte(1) < lead.low || byte(1) > lead.high) return 0;
    point = byte(0) & (0x7F >> lead.length);
    for (int k = 1; k < lead.length; ++k) {
      if ((byte(k) & 0xC0) != 0x80) return 0;
      point = (point << 6) | (byte(k) & 0x3F);
    }
    return lead.length;
  }
  return 0;
}

void AppendUtf8(std::string& out, int point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::vector<int> ScreenCodePoints(const std::string& text) {
  std::vector<int> points;
  for (size_t at = 0; at < text.size();) {
    int point = 0;
    int length = Sequence(text, at, point);
    points.push_back(length == 0 ? kReplacementCharacter : point);
    at += length == 0 ? 1 : length;
  }
  return points;
}

std::string ScreenUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (int point : ScreenCodePoints(text)) AppendUtf8(out, point);
  return out;
}
