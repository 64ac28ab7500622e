// The single-writer, single-reader ring of typed keys.
#include "console/key_queue.h"

bool KeyQueue::Push(const TypedKey& message) {
  std::size_t at = written.load(std::memory_order_relaxed);
  // The counters only grow, so their difference is the number waiting: 1030 written and 6 read is
  // 1024, full.
  if (at - read.load(std::memory_order_acquire) >= kCapacity) return false;
  ring[at % kCapacity] = message;
  // Stored after the slot is filled: a reader that sees the new count sees the message.
  written.store(at + 1, std::memory_order_release);
  return true;
}

bool KeyQueue::Pop(TypedKey& message) {
  std::size_t at = read.load(std::memory_order_relaxed);
  if (at == written.load(std::memory_order_acquire)) return false;
  message = ring[at % kCapacity];
  read.store(at + 1, std::memory_order_release);
  return true;
}
