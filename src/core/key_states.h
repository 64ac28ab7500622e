// Keyboard state: the time and flags of the last message per virtual-key
// code, written by the host's keyboard handler and read by the script thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// Each word is read and written as one indivisible 32-bit value, without a lock.
struct KeyState {
  std::atomic<std::uint32_t> time;
  std::atomic<std::int32_t> isWithAlt;
  std::atomic<std::int32_t> wasDownBefore;
  std::atomic<std::int32_t> isUpNow;
};

constexpr DWORD kKeyStateCount = 255;
extern KeyState KeyStates[kKeyStateCount];

void OnKeyboardMessage(DWORD key, WORD repeats, BYTE scanCode, BOOL isExtended, BOOL isWithAlt,
                       BOOL wasDownBefore, BOOL isUpNow);
// While the console is open its typed keys are its own: no message is recorded,
// so scripts and the menu see none of them, and a key pressed then stays
// unseen until its release. Opening clears every key's state (a key held at
// that moment is not held for anyone while the player types).
void SetKeysTakenByConsole(bool taken);
bool IsKeyDown(DWORD key);
bool IsKeyDownLong(DWORD key);
bool IsKeyJustUp(DWORD key, bool exclusive);
void ResetKeyState(DWORD key);

// Readers that report each press or release once, without resetting the key
// for others, remember the time of the message they reported last in seen.
// A press is a key-down that is not a repeat, a release a key-up, either
// within the 100 ms of IsKeyJustUp; a message at the time in seen was
// reported already. True once per message, setting seen to its time.
bool TakeKeyPress(DWORD key, std::uint32_t& seen);
bool TakeKeyRelease(DWORD key, std::uint32_t& seen);
// The time of the key's last message (0 for a code out of range), what a
// reader starts seen with so that older messages do not count.
std::uint32_t KeyMessageTime(DWORD key);
