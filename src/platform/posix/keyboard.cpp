// The keyboard calls of the Win32 subset: one window-less desktop and the US
// English layout, which is what the substitute host types with; tests may
// switch to a German one, with AltGr and dead keys.
#include <unistd.h>

#include <atomic>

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

// Backspace, Tab, Enter and Escape type their control characters, as on Windows.
const LayoutKey kUsKeys[] = {
    {0x08, '\b', '\b'}, {0x09, '\t', '\t'}, {0x0D, '\r', '\r'}, {0x1B, '\x1B', '\x1B'},
    {0x20, ' ', ' '},  {0x30, '0', ')'},  {0x31, '1', '!'},  {0x32, '2', '@'},  {0x33, '3', '#'},
    {0x34, '4', '$'},  {0x35, '5', '%'},  {0x36, '6', '^'},  {0x37, '7', '&'},  {0x38, '8', '*'},
    {0x39, '9', '('},  {0xBA, ';', ':'},  {0xBB, '=', '+'},  {0xBC, ',', '<'},  {0xBD, '-', '_'},
    {0xBE, '.', '>'},  {0xBF, '/', '?'},  {0xC0, '`', '~'},  {0xDB, '[', '{'},  {0xDC, '\\', '|'},
    {0xDD, ']', '}'},  {0xDE, '\'', '"'}, {0x6A, '*', '*'},  {0x6B, '+', '+'},  {0x6D, '-', '-'},
    {0x6E, '.', '.'},  {0x6F, '/', '/'},
};

constexpr std::uintptr_t kUsLayout = 0x04090409;
constexpr std::uintptr_t kGermanLayout = 0x04070407;
std::atomic<std::uintptr_t> CurrentLayout{kUsLayout};

// The German keys that differ from the US ones, what AltGr types, and the
// dead keys (^ left of 1, the acute left of Backspace) with their accents.
const LayoutKey kGermanKeys[] = {
    {'Y', 'z', 'Z'},   {'Z', 'y', 'Y'},   {0x32, '2', '"'}, {0x33, '3', '#'}, {0x36, '6', '&'},
    {0x37, '7', '/'},  {0x38, '8', '('},  {0x39, '9', ')'}, {0x30, '0', '='}, {0xBF, '#', '\''},
    {0xBD, '-', '_'},  {0xBB, '+', '*'},  {0xBC, ',', ';'}, {0xBE, '.', ':'},
};
struct AltGrKey {
  UINT virtualKey;
  char16_t character;
};
const AltGrKey kGermanAltGr[] = {{'Q', u'@'}, {'E', u'\u20AC'}, {0x37, u'{'}, {0x30, u'}'}, {0xDB, u'\\'}};
struct DeadKey {
  UINT virtualKey;
  char16_t accent;
};
const DeadKey kGermanDeadKeys[] = {{0xDC, u'^'}, {0xDD, u'\u00B4'}};

bool Held(const BYTE* keyState, UINT key) { return (keyState[key] & 0x80) != 0; }

// The German layout's answer, or -2 where it types as the US one does.
int GermanKey(UINT key, const BYTE* keyState, WCHAR* buffer) {
  bool altGr = Held(keyState, 0x11) && Held(keyState, 0x12);
  if (altGr) {
    for (const AltGrKey& entry : kGermanAltGr) {
      if (entry.virtualKey == key) return buffer[0] = entry.character, 1;
    }
    return 0;
  }
  if (Held(keyState, 0x11) || Held(keyState, 0x12)) return 0;
  for (const DeadKey& entry : kGermanDeadKeys) {
    if (entry.virtualKey == key) return buffer[0] = entry.accent, -1;
  }
  bool shift = Held(keyState, 0x10);
  for (const LayoutKey& entry : kGermanKeys) {
    if (entry.virtualKey != key) continue;
    char c = shift ? entry.shifted : entry.plain;
    if (key >= 'A' && key <= 'Z' && (keyState[0x14] & 1) != 0) c = shift ? entry.plain : entry.shifted;
    return buffer[0] = static_cast<WCHAR>(c), 1;
  }
  return -2;
}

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

extern "C" HKL GetKeyboardLayout(DWORD) { return reinterpret_cast<HKL>(CurrentLayout.load()); }

extern "C" void PlatformUseGermanKeyboard(BOOL german) { CurrentLayout.store(german ? kGermanLayout : kUsLayout); }

extern "C" int ToUnicodeEx(UINT virtualKey, UINT, const BYTE* keyState, WCHAR* buffer, int size, UINT, HKL layout) {
  if (keyState == nullptr || buffer == nullptr || size < 1 || virtualKey > 0xFF) return 0;
  if (reinterpret_cast<std::uintptr_t>(layout) == kGermanLayout) {
    int german = GermanKey(virtualKey, keyState, buffer);
    if (german != -2) return german;
  }
  // Control and Alt make no characters on this layout (it has no AltGr).
  if (Held(keyState, kControl) || Held(keyState, kAlt)) return 0;
  char character = CharacterOf(virtualKey, keyState);
  if (character == 0) return 0;
  buffer[0] = static_cast<WCHAR>(character);
  return 1;
}
