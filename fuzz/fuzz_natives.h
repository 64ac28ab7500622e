// The natives of the Lua API fuzzer: hand-built records covering every kind
// of parameter and result, answered by host handlers that return values the
// script chose and, for pointers, only null or memory the harness owns.
#pragma once

#include <cstddef>

struct FuzzNative {
  const char* space;
  const char* name;
};

// The records the fuzzer may name, the hash-0 one included.
std::size_t FuzzNativeCount();
FuzzNative FuzzNativeAt(std::size_t row);

// Adds the records to the process-wide database and the handlers to the
// substitute host; run once.
void InstallFuzzNatives();
// Zeroes the memory that pointer results refer to, so that each input starts
// from the same bytes.
void ResetFuzzMemory();

// Pointer results point at most this far into the harness memory; indices
// used with pointer objects must keep offset + index * 24 + 24 below
// kFuzzMemoryBytes.
constexpr std::size_t kFuzzPointerSpread = 64;
constexpr std::size_t kFuzzMemoryBytes = 4096;
