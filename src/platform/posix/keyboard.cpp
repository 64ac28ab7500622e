// The keyboard calls of the Win32 subset: one window-less desktop and the US
// English layout, which is what the substitute host types with.
#include <unistd.h>

#include "platform/win32.h"

namespace {

constexpr UINT kShift = 0x10;
constexpr UINT kControl = 0x11;
constexpr UINT kAlt = 0x12;
constexpr UINT kCapsLock = 0x14;

// A key of the layout: what it types alone and with Shift.
struct LayoutKey {
  UINT virtualKey;
  char plain;
  char shifted;
};

const LayoutKey kUsKeys[] = {
    {0x20, ' ', ' '},  {0x30, '0', ')'},  {0x31, '1', '!'},  {0x32, '2', '@'},  {0x33, '3', '#'},
    {0x34, '4', '$'},  {0x35, '5', '%'},  {0x36, '6', '^'},  {0x37, '7', '&'},  {0x38, '8', '*'},
    {0x39, '9', '('},  {0xBA, ';', ':'},  {0xBB, '=', '+'},  {0xBC, ',', '<'},  {0xBD, '-', '_'},
    {0xBE, '.', '>'},  {0xBF, '/', '?'},  {0xC0, '`', '~'},  {0xDB, '[', '{'},  {0xDC, '\\', '|'},
    {0xDD, ']', '}'},  {0xDE, '\'', '"'}, {0x6A, '*', '*'},  {0x6B, '+', '+'},  {0x6D, '-', '-'},
    {0x6E, '.', '.'},  {0x6F, '/', '/'},
};

bool Held(const BYTE* keyState, UINT key) { return (keyState[key] & 0x80) != 0; }

// The character of the key, 0 when it types none.
char CharacterOf(UINT key, const BYTE* keyState) {
  bool shift = Held(keyState, kShift);
  if (key >= 'A' && key <= 'Z') {
    bool upper = shift != ((keyState[kCapsLock] & 1) != 0);
    return static_cast<char>(upper ? key : key - 'A' + 'a');
  }
  if (key >= 0x60 && key <= 0x69) return static_cast<char>('0' + key - 0x60);  // the number pad
  for (const LayoutKey& entry : kUsKeys) {
    if (entry.virtualKey == key) return shift ? entry.shifted : entry.plain;
  }
  return 0;
}

}  // namespace

extern "C" HWND GetForegroundWindow() { return nullptr; }

extern "C" DWORD GetWindowThreadProcessId(HWND, DWORD* processId) {
  if (processId != nullptr) *processId = 0;
  return 0;
}

extern "C" DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

extern "C" HKL GetKeyboardLayout(DWORD) { return reinterpret_cast<HKL>(static_cast<std::uintptr_t>(0x04090409)); }

extern "C" int ToUnicodeEx(UINT virtualKey, UINT, const BYTE* keyState, WCHAR* buffer, int size, UINT, HKL) {
  if (keyState == nullptr || buffer == nullptr || size < 1 || virtualKey > 0xFF) return 0;
  // Control and Alt make no characters on this layout (it has no AltGr).
  if (Held(keyState, kControl) || Held(keyState, kAlt)) return 0;
  char character = CharacterOf(virtualKey, keyState);
  if (character == 0) return 0;
  buffer[0] = static_cast<WCHAR>(character);
  return 1;
}
