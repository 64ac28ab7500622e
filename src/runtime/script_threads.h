// The schedule of a script's threads (tarvik.thread): which thread runs when.
// A thread waits either for the next frame or for a time of the game's tick
// count; timed waits are kept in a heap ordered by wake time, so that a frame
// costs the threads that are due plus a constant, however many wait.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

// The game's tick count, widened to 64 bits across the 32-bit count's wraps
// (read on the script thread only).
std::uint64_t GameTicks();

class ScriptThreads {
 public:
  using Id = std::int32_t;

  // A new thread, first due in the next frame; ref is the registry
  // reference of its coroutine.
  Id Add(int ref);
  // The thread ends: a later turn of it is skipped. Returns its ref, or
  // LUA_NOREF-like -1 when it had ended already.
  int Remove(Id id);
  bool Alive(Id id) const { return threads.count(id) != 0; }
  int RefOf(Id id) const;
  std::size_t Count() const { return threads.size(); }

  // After a thread yielded: due again next frame, or once the tick count
  // reaches wakeTick.
  void WaitFrame(Id id);
  void WaitUntil(Id id, std::uint64_t wakeTick);

  // Moves the threads due at now into due, in order of their wake time (the
  // next-frame ones first, in the order they yielded). Threads scheduled
  // while due is worked through wait for the next call.
  void TakeDue(std::uint64_t now, std::vector<Id>& due);

  // Every thread's ref, for releasing them, and forgets all.
  std::vector<int> Clear();

 private:
  struct Timed {
    std::uint64_t wakeTick;
    std::uint64_t order;  // ties keep the order of the waits
    Id id;
  };
  static bool Later(const Timed& a, const Timed& b);

  std::unordered_map<Id, int> threads;  // id -> ref
  std::vector<Id> nextFrame;
  std::vector<Timed> timed;  // a heap with the earliest wake on top
  std::uint64_t waits = 0;
  Id lastId = 0;
};
