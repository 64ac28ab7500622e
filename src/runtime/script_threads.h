// The schedule of a script's threads (tarvik.thread): which thread runs when.
// A thread waits either for the next frame or for a time of the game's tick
// count; timed waits are kept in a heap ordered by wake time, so that a frame
// costs the threads that are due plus a constant, however many wait.
#pragma once

#include <cstdint>
#include <vector>

struct lua_State;

// The game's tick count, widened to 64 bits across the 32-bit count's wraps
// (read on the script thread only).
std::uint64_t GameTicks();

class ScriptThreads {
 public:
  // A slot number in the low half, the slot's generation in the high half,
  // so that the handle of an ended thread never names a later one.
  using Id = std::int64_t;

  // A new thread, first due in the next frame; ref is the registry
  // reference of its coroutine, which keeps coroutine alive while the
  // thread lives.
  Id Add(int ref, lua_State* coroutine);
  // The thread ends: a later turn of it is skipped. Returns its ref, or -1
  // when it had ended already.
  int Remove(Id id);
  bool Alive(Id id) const { return RefOf(id) >= 0; }
  int RefOf(Id id) const {
    auto slot = static_cast<std::uint32_t>(id);
    if (slot >= slots.size() || slots[slot].generation != static_cast<std::uint32_t>(id >> 32)) return -1;
    return slots[slot].ref;
  }
  std::size_t Count() const { return live; }
  // The thread's turn: its coroutine, with its ref, or null when it has
  // ended. firstTurn is set at its first turn only: then its coroutine holds
  // the function and its arguments.
  lua_State* TakeTurn(Id id, int& ref, bool& firstTurn) {
    auto slot = static_cast<std::uint32_t>(id);
    ref = RefOf(id);
    if (ref < 0) return nullptr;
    firstTurn = !slots[slot].resumed;
    slots[slot].resumed = true;
    return slots[slot].coroutine;
  }

  // After a thread yielded: due again next frame (false when that needs
  // memory that there is not), or once the tick count reaches wakeTick.
  bool WaitFrame(Id id) noexcept {
    try {
      nextFrame.push_back(id);
      return true;
    } catch (...) {
      return false;
    }
  }
  void WaitUntil(Id id, std::uint64_t wakeTick);

  // Moves the threads due at now into due, in order of their wake time (the
  // next-frame ones first, in the order they yielded). Threads scheduled
  // while due is worked through wait for the next call. due may still name
  // threads that have ended since they yielded: TakeTurn tells.
  void TakeDue(std::uint64_t now, std::vector<Id>& due);

  // Ends every thread, handing each one's ref to release; allocates nothing.
  template <typename Release>
  void Clear(Release release) {
    // The slots stay, one generation on, so that no handle made before names
    // a thread made after.
    freeSlots.clear();
    for (std::uint32_t slot = 0; slot < slots.size(); ++slot) {
      if (slots[slot].ref >= 0) release(slots[slot].ref);
      slots[slot].ref = -1;
      slots[slot].coroutine = nullptr;
      ++slots[slot].generation;
      freeSlots.push_back(slot);
    }
    live = 0;
    nextFrame.clear();
    timed.clear();
  }

 private:
  struct Timed {
    std::uint64_t wakeTick;
    std::uint64_t order;  // ties keep the order of the waits
    Id id;
  };
  static bool Later(const Timed& a, const Timed& b);
  // Drops ended threads from the list and the heap once they are most of them.
  void SweepEnded();
  static constexpr std::size_t kSweepSlack = 64;

  struct Slot {
    int ref = -1;  // -1 while the slot is free
    lua_State* coroutine = nullptr;  // what ref holds, valid while it does
    std::uint32_t generation = 0;
    bool resumed = false;  // set at the thread's first turn
  };
  std::vector<Slot> slots;
  std::vector<std::uint32_t> freeSlots;
  std::size_t live = 0;
  std::vector<Id> nextFrame;
  std::vector<Timed> timed;  // a heap with the earliest wake on top
  std::uint64_t waits = 0;
};
