// The bytes the C heap holds in use, for tests that check memory stays flat.
// Under AddressSanitizer its allocator serves every malloc, so it is asked.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARVIK_ASAN 1
#endif

#if defined(TARVIK_ASAN)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

inline std::size_t HeapInUse() {
#if defined(TARVIK_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}
