// The keys the menu is worked with (virtual-key codes). The menu reads them;
// the settings refuse them as the menu's hotkey, which would toggle the menu
// at every step through it.
#pragma once

#include "platform/win32.h"

namespace menu_keys {

constexpr DWORD kNumpad0 = 0x60;  // back
constexpr DWORD kNumpad2 = 0x62;  // down
constexpr DWORD kNumpad5 = 0x65;  // select
constexpr DWORD kNumpad8 = 0x68;  // up
constexpr DWORD kBackspace = 0x08;  // back
// Control with Enter or an arrow: select, up, down.
constexpr DWORD kControl = 0x11;
constexpr DWORD kReturn = 0x0D;
constexpr DWORD kUp = 0x26;
constexpr DWORD kDown = 0x28;

constexpr DWORD kAll[] = {kNumpad0, kNumpad2, kNumpad5, kNumpad8, kBackspace, kControl, kReturn, kUp, kDown};

}  // namespace menu_keys
