// Events between scripts: tarvik.emit packs its values into this frame's
// queue, and the frame loop delivers the queue at the start of the next
// frame, before any OnTick, to every enabled script with a handler.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/script_registry.h"

constexpr std::size_t kMaxEventsPerFrame = 10000;
constexpr std::size_t kMaxEventBytesPerFrame = 4 * 1024 * 1024;

struct QueuedEvent {
  std::string name;
  std::size_t offset;  // of its packed values in the batch's data
  std::size_t size;
};

struct EventBatch {
  std::vector<QueuedEvent> events;
  std::string data;
  std::size_t nameBytes = 0;
  // Set when a value larger than kKeptBufferBytes was packed into data (or
  // refused there): its memory then goes with the batch.
  bool heldLargeValue = false;
  // Bytes the batch holds, names included, for the frame's bound.
  std::size_t Bytes() const { return data.size() + nameBytes; }
  void Clear();
};

// The events emitted since the last delivery.
extern EventBatch PendingEvents;

// Delivers the pending events in the order they were emitted; events emitted
// by their handlers wait for the next frame.
void DeliverEvents(ScriptRegistry& scripts);
// Drops the pending events (shutdown).
void DropEvents();
