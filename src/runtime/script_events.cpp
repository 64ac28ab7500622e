// The event queue and its delivery. Two batches take turns, so that the one
// being delivered is never written by the handlers it runs.
#include "runtime/script_events.h"

#include <utility>

EventBatch PendingEvents;

namespace {

EventBatch Delivering;

}  // namespace

void EventBatch::Clear() {
  events.clear();
  if (heldLargeValue) std::string().swap(data);
  else data.clear();
  heldLargeValue = false;
  nameBytes = 0;
}

void DeliverEvents(ScriptRegistry& scripts) {
  if (PendingEvents.events.empty()) {
    // A large value that was refused queued nothing, and leaves nothing held.
    if (PendingEvents.heldLargeValue) PendingEvents.Clear();
    return;
  }
  std::swap(Delivering, PendingEvents);
  for (const QueuedEvent& event : Delivering.events) {
    const char* values = Delivering.data.data() + event.offset;
    for (auto& entry : scripts) {
      LuaScript* script = entry.second;
      if (script->IsEnabled() && script->ListensTo(event.name)) script->DeliverEvent(event.name, values, event.size);
    }
  }
  Delivering.Clear();
}

void DropEvents() { PendingEvents.Clear(); }
