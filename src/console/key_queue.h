// The key messages typed while the console is open, passed from the host's
// keyboard thread to the script thread without a lock: one writer, one
// reader, a ring of fixed size (a message that finds it full is dropped; no
// one types that many keys within a frame, though a tool pasting text may
// come close: the substitute host types a whole line in one).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

struct TypedKey {
  DWORD key;
  BYTE scanCode;
  bool up;
};

class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // The keyboard thread's side: true when the message was kept.
  bool Push(const TypedKey& message);
  // The script thread's side: the oldest message, false when none waits.
  bool Pop(TypedKey& message);

 private:
  TypedKey ring[kCapacity] = {};
  std::atomic<std::size_t> written{0};
  std::atomic<std::size_t> read{0};
};
