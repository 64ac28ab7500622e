// The page of a script's keys (tarvik.key): a row per key, "<name>: <key>",
// that binds the key to the next key the player presses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "menu/menu_items.h"
#include "platform/win32.h"

class LuaScript;
class MenuController;

// Builds the page of the script's keys as they are now and opens it on top.
void OpenKeysMenu(MenuController& controller, LuaScript* script);

// One key of the page's script, found by its name at every use, so that the
// row follows a reload. Selected, it waits for a fresh key press (not a
// repeat of a key held already) and binds the key to it; Backspace cancels.
// While it waits and until the key pressed is let go, the page's navigation
// is off, so that the press does nothing else in the menu.
class MenuItemKeyBinding : public MenuItemDefault {
 public:
  using MenuItemDefault::MenuItemDefault;
  void OnSelect() override;
  void OnUpdate(std::int32_t index) override;
  std::string GetText() override;

 private:
  enum class Step { kIdle, kWaiting, kLettingGo };

  void Take(DWORD code);
  void Bind(DWORD code);
  // Why the code cannot be bound, or "" when it can.
  static std::string Refusal(DWORD code);

  Step step = Step::kIdle;
  DWORD pressed = 0;
  // Per key code, the time of the last message when the wait began.
  std::vector<std::uint32_t> seen;
  // Shown after the key until the row is selected again.
  std::string note;
};
