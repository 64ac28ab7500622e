// Key-state recording and the four queries over it. Times are 32-bit tick
// counts; every sum wraps modulo 2^32 and is compared unsigned.
#include "core/key_states.h"

KeyState KeyStates[kKeyStateCount];

namespace {

std::atomic<bool> KeysTaken{false};
// Keys pressed while the console had the keys, not yet released.
std::atomic<bool> PressedWhileTaken[kKeyStateCount];

// True for a message that belongs to the console: every message while it has
// the keys, and afterwards those of a key pressed then, up to its release.
bool TakenByConsole(DWORD key, BOOL isUpNow) {
  if (KeysTaken.load(std::memory_order_acquire)) {
    PressedWhileTaken[key].store(isUpNow == FALSE, std::memory_order_relaxed);
    return true;
  }
  if (!PressedWhileTaken[key].load(std::memory_order_relaxed)) return false;
  if (isUpNow != FALSE) PressedWhileTaken[key].store(false, std::memory_order_relaxed);
  return true;
}

constexpr std::uint32_t kDownWindowMs = 5000;
constexpr std::uint32_t kDownLongWindowMs = 30000;
constexpr std::uint32_t kJustUpWindowMs = 100;

bool WithinWindow(const KeyState& state, std::uint32_t window) {
  std::uint32_t now = GetTickCount();
  std::uint32_t end = state.time.load(std::memory_order_relaxed) + window;
  return now < end;
}

bool IsHeld(DWORD key, std::uint32_t window) {
  if (key >= kKeyStateCount) return false;
  const KeyState& state = KeyStates[key];
  return WithinWindow(state, window) && state.isUpNow.load(std::memory_order_relaxed) == 0;
}

// A message of the wanted kind within the just-up window, not yet reported.
bool TakeMessage(DWORD key, std::uint32_t& seen, bool release) {
  if (key >= kKeyStateCount) return false;
  const KeyState& state = KeyStates[key];
  std::uint32_t time = state.time.load(std::memory_order_relaxed);
  if (time == seen || !WithinWindow(state, kJustUpWindowMs)) return false;
  bool isUp = state.isUpNow.load(std::memory_order_relaxed) != 0;
  bool isRepeat = state.wasDownBefore.load(std::memory_order_relaxed) != 0;
  bool wanted = release ? isUp : !isUp && !isRepeat;
  if (!wanted) return false;
  seen = time;
  return true;
}

}  // namespace

void OnKeyboardMessage(DWORD key, WORD, BYTE, BOOL, BOOL isWithAlt, BOOL wasDownBefore, BOOL isUpNow) {
  if (key >= kKeyStateCount) return;
  if (TakenByConsole(key, isUpNow)) return;
  KeyState& state = KeyStates[key];
  state.time.store(GetTickCount(), std::memory_order_relaxed);
  state.isWithAlt.store(isWithAlt, std::memory_order_relaxed);
  state.wasDownBefore.store(wasDownBefore, std::memory_order_relaxed);
  state.isUpNow.store(isUpNow, std::memory_order_relaxed);
}

void SetKeysTakenByConsole(bool taken) {
  KeysTaken.store(taken, std::memory_order_release);
  if (!taken) return;
  for (DWORD key = 0; key < kKeyStateCount; ++key) {
    PressedWhileTaken[key].store(false, std::memory_order_relaxed);
    ResetKeyState(key);
  }
}

bool IsKeyDown(DWORD key) { return IsHeld(key, kDownWindowMs); }

bool IsKeyDownLong(DWORD key) { return IsHeld(key, kDownLongWindowMs); }

bool IsKeyJustUp(DWORD key, bool exclusive) {
  if (key >= kKeyStateCount) return false;
  const KeyState& state = KeyStates[key];
  bool justUp = WithinWindow(state, kJustUpWindowMs) && state.isUpNow.load(std::memory_order_relaxed) != 0;
  if (justUp && exclusive) ResetKeyState(key);
  return justUp;
}

void ResetKeyState(DWORD key) {
  if (key >= kKeyStateCount) return;
  KeyState& state = KeyStates[key];
  state.time.store(0, std::memory_order_relaxed);
  state.isWithAlt.store(0, std::memory_order_relaxed);
  state.wasDownBefore.store(0, std::memory_order_relaxed);
  state.isUpNow.store(0, std::memory_order_relaxed);
}

bool TakeKeyPress(DWORD key, std::uint32_t& seen) { return TakeMessage(key, seen, false); }

bool TakeKeyRelease(DWORD key, std::uint32_t& seen) { return TakeMessage(key, seen, true); }

std::uint32_t KeyMessageTime(DWORD key) {
  return key < kKeyStateCount ? KeyStates[key].time.load(std::memory_order_relaxed) : 0;
}
