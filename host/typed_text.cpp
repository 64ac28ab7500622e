// The US English layout backwards: from a character to its key.
#include "host/typed_text.h"

namespace {

constexpr DWORD kShift = 0x10;

struct KeyOfCharacter {
  char character;
  DWORD key;
  bool shifted;
};

// Letters and digits are left out because KeyFor computes their codes. Two characters on one key
// share its code and differ in shifted: ';' and ':' are both 0xBA. The signs above the digits
// carry the digit's own code, so '!' is 0x31, the code of '1'.
const KeyOfCharacter kKeys[] = {
    {' ', 0x20, false},  {'\n', 0x0D, false}, {'\t', 0x09, false}, {')', 0x30, true},  {'!', 0x31, true},
    {'@', 0x32, true},   {'#', 0x33, true},   {'$', 0x34, true},   {'%', 0x35, true},  {'^', 0x36, true},
    {'&', 0x37, true},   {'*', 0x38, true},   {'(', 0x39, true},   {';', 0xBA, false}, {':', 0xBA, true},
    {'=', 0xBB, false},  {'+', 0xBB, true},   {',', 0xBC, false},  {'<', 0xBC, true},  {'-', 0xBD, false},
    {'_', 0xBD, true},   {'.', 0xBE, false},  {'>', 0xBE, true},   {'/', 0xBF, false}, {'?', 0xBF, true},
    {'`', 0xC0, false},  {'~', 0xC0, true},   {'[', 0xDB, false},  {'{', 0xDB, true},  {'\\', 0xDC, false},
    {'|', 0xDC, true},   {']', 0xDD, false},  {'}', 0xDD, true},   {'\'', 0xDE, false}, {'"', 0xDE, true},
};

// A letter's key code is its uppercase ASCII code, so 'a' and 'A' both give 0x41 and only shifted
// tells them apart. When it returns false, key and shifted are left as they were.
bool KeyFor(char c, DWORD& key, bool& shifted) {
  if (c >= 'a' && c <= 'z') return key = static_cast<DWORD>(c - 'a' + 'A'), shifted = false, true;
  if (c >= 'A' && c <= 'Z') return key = static_cast<DWORD>(c), shifted = true, true;
  if (c >= '0' && c <= '9') return key = static_cast<DWORD>(c), shifted = false, true;
  for (const KeyOfCharacter& entry : kKeys) {
    if (entry.character == c) return key = entry.key, shifted = entry.shifted, true;
  }
  return false;
}

}  // namespace

bool UnescapeTypedText(const std::string& flag, std::string& text) {
  text.clear();
  for (std::size_t at = 0; at < flag.size(); ++at) {
    if (flag[at] != '\\') {
      text += flag[at];
      continue;
    }
    // Steps onto the character after the backslash; the loop's own increment then passes it, so an
    // escaped backslash can't start another escape.
    if (++at == flag.size()) return false;
    switch (flag[at]) {
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case '\\': text += '\\'; break;
      default: return false;
    }
  }
  return true;
}

bool TypedKeyMessages(const std::string& text, std::vector<host::KeyMessage>& messages, std::string& error) {
  messages.clear();
  for (char c : text) {
    DWORD key = 0;
    bool shifted = false;
    if (!KeyFor(c, key, shifted)) {
      // The cast keeps a byte above 0x7F from printing as negative where char is signed: 0xC3
      // reads 195, not -61.
      error = "no key types the character with code " + std::to_string(static_cast<unsigned char>(c)) +
              " on the US English layout";
      // The messages of the characters before this one stay in the vector, so only the return
      // value tells that the text is incomplete.
      return false;
    }
    // Shift's messages enclose the key's: "A" gives four, in the order Shift, 0x41, 0x41, Shift,
    // while "a" gives just the middle two.
    if (shifted) messages.push_back({kShift, false, false});
    messages.push_back({key, false, false});
    messages.push_back({key, true, true});
    if (shifted) messages.push_back({kShift, true, true});
  }
  return true;
}
