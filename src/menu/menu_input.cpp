// Reads the menu keys without consuming them: a held key acts on every input step.
#include "menu/menu_input.h"

#include "core/key_states.h"
#include "core/menu_keys.h"

namespace {

using namespace menu_keys;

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
