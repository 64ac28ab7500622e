// The menu's four keys, read from the key states each input step. Enter and
// the arrows act only while Control is held; the keypad and Backspace alone.
#pragma once

#include "platform/win32.h"

struct MenuInput {
  bool select = false;
  bool back = false;
  bool up = false;
  bool down = false;

  bool Any() const { return select || back || up || down; }
};

MenuInput ReadMenuInput();

// True for the keys that ReadMenuInput reads (Control, Enter and the arrows
// among them): the menu needs them for itself.
bool IsMenuKey(DWORD key);
