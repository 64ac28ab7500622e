// Keeps the console the plugin created from ending or freezing the game.
#include "core/console_protection.h"

#include "platform/win32.h"

namespace {

bool ctrlHandlerSet = false;

// The game has no use for console breaks; any other event (the console
// closing, the user logging off) goes on to the system's handling.
BOOL WINAPI IgnoreConsoleBreaks(DWORD controlType) {
  return controlType == CTRL_C_EVENT || controlType == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Without Close in its system menu, the window's close button and Alt+F4 do
// nothing, so the console cannot be closed over the game.
void RemoveCloseCommand() {
  HWND window = GetConsoleWindow();
  if (window == nullptr) return;
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu != nullptr) DeleteMenu(menu, SC_CLOSE, MF_BYCOMMAND);
}

// QuickEdit starts a selection at a mouse click, and a console with a
// selection blocks every write until it ends. Changing it needs the extended
// flags set; the console's other modes stay as they are.
void TurnOffQuickEdit() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  SetConsoleMode(input, (mode | ENABLE_EXTENDED_FLAGS) & ~ENABLE_QUICK_EDIT_MODE);
}

}  // namespace

void ProtectCreatedConsole() {
  RemoveCloseCommand();
  TurnOffQuickEdit();
  if (!ctrlHandlerSet) ctrlHandlerSet = SetConsoleCtrlHandler(IgnoreConsoleBreaks, TRUE) != FALSE;
}

void ReleaseConsoleProtection() {
  if (!ctrlHandlerSet) return;
  SetConsoleCtrlHandler(IgnoreConsoleBreaks, FALSE);
  ctrlHandlerSet = false;
}
