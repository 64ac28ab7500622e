// A key held from one frame to another, reported as a real keyboard reports
// it: a key-down, repeated key-downs once the repeat delay has passed, a key-up.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

struct KeyHold {
  DWORD key;
  std::uint64_t from;
  std::uint64_t to;
};

// The keyboard's repeat: the first repeat 500 ms after the key-down, then one
// every 33 ms, measured on the tick count.
constexpr std::uint64_t kKeyRepeatDelayMs = 500;
constexpr std::uint64_t kKeyRepeatIntervalMs = 33;

// The messages the hold sends before the script thread runs this frame, when
// every frame advances the tick count by frameMs: the key-down at `from`, the
// repeats that fell due since the previous frame, the key-up at `to`.
std::vector<host::KeyMessage> HoldMessagesAt(const KeyHold& hold, std::uint64_t frame, DWORD frameMs);
