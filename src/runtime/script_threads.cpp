// The threads' schedule: a list for the next frame and a heap of timed waits.
// A cancelled or finished thread is dropped from the map at once and from
// the list or heap when its turn comes, so that ending one costs nothing there;
// once most of the entries there are of ended threads, they are swept out, so
// that a script that makes and cancels threads faster than turns come round
// (or that has no thread left to give them a turn) does not grow them.
#include "runtime/script_threads.h"

#include <algorithm>

#include "platform/win32.h"

std::uint64_t GameTicks() {
  static std::uint32_t last = GetTickCount();
  static std::uint64_t wide = last;
  std::uint32_t now = GetTickCount();
  wide += static_cast<std::uint32_t>(now - last);
  last = now;
  return wide;
}

bool ScriptThreads::Later(const Timed& a, const Timed& b) {
  if (a.wakeTick != b.wakeTick) return a.wakeTick > b.wakeTick;
  return a.order > b.order;
}

ScriptThreads::Id ScriptThreads::Add(int ref, lua_State* coroutine) {
  std::uint32_t slot;
  if (freeSlots.empty()) {
    slot = static_cast<std::uint32_t>(slots.size());
    slots.emplace_back();
    freeSlots.reserve(slots.size());
  } else {
    slot = freeSlots.back();
    freeSlots.pop_back();
  }
  Id id = static_cast<Id>(static_cast<std::uint64_t>(slots[slot].generation) << 32 | slot);
  // The new id goes into the list before the slot is taken, so that running
  // out of memory there leaves nothing half made.
  nextFrame.push_back(id);
  slots[slot].ref = ref;
  slots[slot].coroutine = coroutine;
  slots[slot].resumed = false;
  ++live;
  return id;
}

int ScriptThreads::Remove(Id id) {
  int ref = RefOf(id);
  if (ref < 0) return -1;
  auto slot = static_cast<std::uint32_t>(id);
  slots[slot].ref = -1;
  slots[slot].coroutine = nullptr;
  ++slots[slot].generation;
  --live;
  // Reserved as slots were added, so this never needs memory.
  freeSlots.push_back(slot);
  SweepEnded();
  return ref;
}

// A sweep costs the entries it looks at, and comes only when more than half
// of them (and more than kSweepSlack) are of ended threads, so it is paid for
// by the removals that made them. Neither step allocates; both keep the order.
void ScriptThreads::SweepEnded() {
  std::size_t bound = 2 * live + kSweepSlack;
  auto ended = [this](Id id) { return !Alive(id); };
  if (nextFrame.size() > bound) {
    nextFrame.erase(std::remove_if(nextFrame.begin(), nextFrame.end(), ended), nextFrame.end());
  }
  if (timed.size() > bound) {
    timed.erase(std::remove_if(timed.begin(), timed.end(), [&](const Timed& wait) { return ended(wait.id); }),
                timed.end());
    std::make_heap(timed.begin(), timed.end(), Later);
  }
}

void ScriptThreads::WaitUntil(Id id, std::uint64_t wakeTick) {
  timed.push_back({wakeTick, ++waits, id});
  std::push_heap(timed.begin(), timed.end(), Later);
}

// The next-frame list becomes due as it is, and due's storage the next
// list, so that a frame copies nothing and allocates nothing once both
// have grown to the number of threads. A timed wait leaves the heap only
// once it is in due: should due not grow, the rest wait for the next frame.
void ScriptThreads::TakeDue(std::uint64_t now, std::vector<Id>& due) {
  due.clear();
  due.swap(nextFrame);
  while (!timed.empty() && timed.front().wakeTick <= now) {
    Id id = timed.front().id;
    if (Alive(id)) {
      try {
        due.push_back(id);
      } catch (...) {
        return;
      }
    }
    std::pop_heap(timed.begin(), timed.end(), Later);
    timed.pop_back();
  }
}
