// The accented letters of the Latin layouts' dead keys.
#include "console/dead_keys.h"

#include "console/key_text.h"

namespace {

// Per accent (its spacing form, and the ASCII forms that US International
// uses), pairs of a base letter and its accented letter.
struct AccentLetters {
  char32_t accent;
  const char32_t* pairs;
};

const AccentLetters kAccents[] = {
    {U'`', U"aàeèiìoòuùAÀEÈIÌOÒUÙ"},
    {U'\u00B4', U"aáeéiíoóuúyýcćnńsśzźAÁEÉIÍOÓUÚYÝCĆNŃSŚZŹ"},
    {U'\'', U"aáeéiíoóuúyýcćnńsśzźAÁEÉIÍOÓUÚYÝCĆNŃSŚZŹ"},
    {U'^', U"aâeêiîoôuûAÂEÊIÎOÔUÛ"},
    {U'~', U"aãnñoõAÃNÑOÕ"},
    {U'\u00A8', U"aäeëiïoöuüyÿAÄEËIÏOÖUÜ"},
    {U'"', U"aäeëiïoöuüyÿAÄEËIÏOÖUÜ"},
    {U'\u00B8', U"cçCÇ"},
    {U'\u00B0', U"aåuůAÅUŮ"},
};

std::string Utf8(char32_t code) {
  WCHAR units[2];
  int count = 1;
  if (code >= 0x10000) {
    units[0] = static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
    units[1] = static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<WCHAR>(code);
  }
  return Utf8FromUtf16(units, count);
}

}  // namespace

std::string ComposeDeadKey(char32_t accent, const std::string& typed) {
  if (typed == " ") return Utf8(accent);
  if (typed.size() == 1) {
    for (const AccentLetters& letters : kAccents) {
      if (letters.accent != accent) continue;
      for (const char32_t* pair = letters.pairs; pair[0] != 0 && pair[1] != 0; pair += 2) {
        if (pair[0] == static_cast<unsigned char>(typed[0])) return Utf8(pair[1]);
      }
    }
  }
  return Utf8(accent) + typed;
}
