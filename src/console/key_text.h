// Turning key messages into the characters that the player's keyboard
// layout gives them, dead keys and AltGr included, as the game's window
// would receive them: the layout is the one of the window in front when it
// is the game's, else the calling thread's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

class KeyText {
 public:
  // Follows the modifier keys (Shift, Control, Alt and their left and right
  // keys, Caps Lock) through every message, so that a key's characters are
  // read with the modifiers held when it was pressed.
  void Track(DWORD key, bool up);
  // The UTF-8 characters of a key-down; "" for a key that types none, and
  // for a dead key, whose accent joins the next key's character
  // (ComposeDeadKey).
  std::string Characters(DWORD key, BYTE scanCode);
  bool IsShiftHeld() const { return Held(kShift); }
  bool IsModifierHeld() const { return Held(kShift) || Held(kControl) || Held(kAlt); }
  // Forgets the modifiers held (when the console opens, its keys start afresh).
  void Reset();

 private:
  static constexpr DWORD kShift = 0x10;
  static constexpr DWORD kControl = 0x11;
  static constexpr DWORD kAlt = 0x12;
  static constexpr DWORD kCapsLock = 0x14;
  bool Held(DWORD key) const { return (keyState[key] & 0x80) != 0; }

  BYTE keyState[256] = {};
  // The accent of a dead key typed last, waiting for the next key; 0 for none.
  std::uint16_t pendingAccent = 0;
};

// UTF-16 units as UTF-8; unpaired surrogates are dropped.
std::string Utf8FromUtf16(const WCHAR* units, int count);
