// Characters from key messages through the system's keyboard layout.
#include "console/key_text.h"

#include "console/dead_keys.h"

namespace {

constexpr DWORD kLeftShift = 0xA0, kRightShift = 0xA1;
constexpr DWORD kLeftControl = 0xA2, kRightControl = 0xA3;
constexpr DWORD kLeftAlt = 0xA4, kRightAlt = 0xA5;
constexpr DWORD kNumLock = 0x90;
// VK_NUMPAD0 to VK_DIVIDE: the digits, then * + separator - . /
constexpr DWORD kFirstNumpadDigit = 0x60, kLastNumpadKey = 0x6F;
// ToUnicodeEx's flag (Windows 10 1607 and later) that leaves the thread's
// keyboard state, a pending dead key among it, as it was.
constexpr UINT kKeepKeyboardState = 0x4;

// The generic key that a left or right modifier also holds.
DWORD GenericModifier(DWORD key) {
  switch (key) {
    case kLeftShift: case kRightShift: return 0x10;
    case kLeftControl: case kRightControl: return 0x11;
    case kLeftAlt: case kRightAlt: return 0x12;
    default: return 0;
  }
}

// The layout that the game's window types with.
HKL GameLayout() {
  HWND front = GetForegroundWindow();
  DWORD process = 0;
  DWORD thread = front != nullptr ? GetWindowThreadProcessId(front, &process) : 0;
  return GetKeyboardLayout(process == GetCurrentProcessId() ? thread : 0);
}

void AppendUtf8(std::string& text, std::uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string Utf8FromUtf16(const WCHAR* units, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    std::uint32_t unit = static_cast<std::uint16_t>(units[k]);
    if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < count) {
      std::uint32_t low = static_cast<std::uint16_t>(units[k + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    AppendUtf8(text, unit);
  }
  return text;
}

void KeyText::Track(DWORD key, bool up) {
  if (key >= 256) return;
  if (key == kCapsLock) {
    if (!up) keyState[kCapsLock] ^= 1;
    return;
  }
  DWORD generic = GenericModifier(key);
  bool isModifier = generic != 0 || key == kShift || key == kControl || key == kAlt;
  if (!isModifier) return;
  BYTE held = up ? 0 : 0x80;
  keyState[key] = held;
  if (generic != 0) {
    keyState[generic] = held;
  } else {
    // A generic message stands for the left key.
    DWORD left = key == kShift ? kLeftShift : key == kControl ? kLeftControl : kLeftAlt;
    keyState[left] = held;
  }
}

// The game's own message loop translates the same keys on its thread: the
// layout is asked to leave that thread's keyboard state alone, and a dead
// key's accent is kept here and put on the next key's character.
std::string KeyText::Characters(DWORD key, BYTE scanCode) {
  if (key >= 256) return std::string();
  // A number pad key arrives as a digit only while Num Lock is on (else as
  // an arrow or Home): the layout reads it as a digit whatever the state held.
  if (key >= kFirstNumpadDigit && key <= kLastNumpadKey) keyState[kNumLock] |= 1;
  WCHAR units[8] = {};
  int count = ToUnicodeEx(key, scanCode, keyState, units, 8, kKeepKeyboardState, GameLayout());
  if (count < 0) {
    // A dead key: a second one in a row types both accents, as Windows does.
    if (pendingAccent == 0) {
      pendingAccent = static_cast<std::uint16_t>(units[0]);
      return std::string();
    }
    std::string both = ComposeDeadKey(pendingAccent, Utf8FromUtf16(units, 1));
    pendingAccent = 0;
    return both;
  }
  // Control characters (Enter, Tab, Backspace, Ctrl with a letter) are the
  // editing keys' business; they drop a waiting accent, as in a text box.
  bool control = count == 0;
  for (int k = 0; k < count; ++k) control = control || units[k] < 0x20 || units[k] == 0x7F;
  if (control) {
    if (count != 0) pendingAccent = 0;
    return std::string();
  }
  std::string text = Utf8FromUtf16(units, count);
  if (pendingAccent == 0) return text;
  text = ComposeDeadKey(pendingAccent, text);
  pendingAccent = 0;
  return text;
}

void KeyText::Reset() {
  pendingAccent = 0;
  BYTE capsLock = keyState[kCapsLock];
  for (BYTE& state : keyState) state = 0;
  keyState[kCapsLock] = capsLock;
}
