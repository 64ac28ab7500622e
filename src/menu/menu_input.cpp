// Reads the menu keys without consuming them: a held key acts on every input step.
#include "menu/menu_input.h"

#include "core/key_states.h"

namespace {

constexpr DWORD kNumpad0 = 0x60;
constexpr DWORD kNumpad2 = 0x62;
constexpr DWORD kNumpad5 = 0x65;
constexpr DWORD kNumpad8 = 0x68;
constexpr DWORD kBackspace = 0x08;
constexpr DWORD kControl = 0x11;
constexpr DWORD kReturn = 0x0D;
constexpr DWORD kUp = 0x26;
constexpr DWORD kDown = 0x28;

constexpr DWORD kMenuKeys[] = {kNumpad0, kNumpad2, kNumpad5, kNumpad8, kBackspace, kControl, kReturn, kUp, kDown};

bool WithControl(DWORD key) { return IsKeyDownLong(kControl) && IsKeyDown(key); }

}  // namespace

MenuInput ReadMenuInput() {
  MenuInput input;
  input.select = IsKeyDown(kNumpad5) || WithControl(kReturn);
  input.back = IsKeyDown(kNumpad0) || IsKeyDown(kBackspace);
  input.up = IsKeyDown(kNumpad8) || WithControl(kUp);
  input.down = IsKeyDown(kNumpad2) || WithControl(kDown);
  return input;
}

bool IsMenuKey(DWORD key) {
  for (DWORD menuKey : kMenuKeys) {
    if (key == menuKey) return true;
  }
  return false;
}
