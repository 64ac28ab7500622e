// The hang guard. The script thread publishes when a step started (and that
// it ended) in two atomics; the watchdog sleeps on a condition variable until
// the running step's deadline, and past it sets a count hook on the step's
// state, the one Lua call that may come from another thread. The hook raises
// "script ran longer than N ms" at every instruction until the step returns,
// so a script that catches the error and loops on is stopped too.
#include "hang_guard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/precise_clock.h"

namespace {

constexpr std::int64_t kIdle = 0;

// What the script thread publishes: the running step's state and its start
// (kIdle when no step runs). Only the script thread writes them.
std::atomic<lua_State*> watchedState{nullptr};
std::atomic<std::int64_t> watchedStart{kIdle};
// Set by the watchdog before it sets the hook, so that the script thread
// knows to remove it; both sides change the hook only under hookLock.
std::atomic<bool> hookSet{false};
std::atomic<std::int32_t> limitMs{0};
std::mutex hookLock;

void StopLongStep(lua_State* L, lua_Debug*) {
  lua_pushfstring(L, "script ran longer than %d ms", static_cast<int>(limitMs.load(std::memory_order_relaxed)));
  lua_error(L);
}

// Under hookLock: hooks the state of the step that started at start, unless
// that step has ended meanwhile.
void HookStep(std::int64_t start) {
  hookSet.store(true);
  lua_State* L = watchedState.load();
  if (watchedStart.load() != start || L == nullptr) {
    hookSet.store(false);
    return;
  }
  lua_sethook(L, StopLongStep, LUA_MASKCOUNT, 1);
}

class Watchdog {
 public:
  explicit Watchdog(std::int32_t limit) : limitTicks(PreciseTicksIn(limit)), idleWait(limit) {
    thread = std::thread([this] { Watch(); });
  }

  // On Windows this runs under the loader's lock, where waiting for a thread
  // to end never returns (its exit needs that lock): the watchdog says when it
  // is done instead, and is left to end on its own.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(hookLock);
      stopping = true;
    }
    wake.notify_all();
#if defined(_WIN32)
    std::unique_lock<std::mutex> lock(hookLock);
    wake.wait(lock, [this] { return done; });
    lock.unlock();
    thread.detach();
#else
    thread.join();
#endif
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(hookLock);
    while (!stopping) {
      std::int64_t start = watchedStart.load();
      if (start == kIdle) {
        wake.wait_for(lock, idleWait);
        continue;
      }
      std::int64_t left = start + limitTicks - PreciseTicks();
      if (left > 0) {
        // At least a millisecond, so that a counter that stands still (a
        // test's clock) never makes this spin.
        auto ms = static_cast<std::int64_t>(PreciseTicksToMs(left)) + 1;
        wake.wait_for(lock, std::chrono::milliseconds(ms));
        continue;
      }
      if (!hookSet.load()) HookStep(start);
      // The hook ends the step by itself; look again in a while.
      wake.wait_for(lock, idleWait);
    }
    done = true;
    wake.notify_all();
  }

  const std::int64_t limitTicks;
  const std::chrono::milliseconds idleWait;
  std::condition_variable wake;
  bool stopping = false;
  bool done = false;
  std::thread thread;
};

// Made at start-up and ended at shutdown; a process that ends without a
// shutdown leaves it to the system rather than to a destructor that would end
// the process over a running thread.
Watchdog* TheWatchdog = nullptr;

}  // namespace

void StartHangGuard(std::int32_t limit) {
  if (TheWatchdog != nullptr || limit <= 0) return;
  limitMs.store(limit);
  TheWatchdog = new Watchdog(limit);
}

void StopHangGuard() {
  if (TheWatchdog == nullptr) return;
  TheWatchdog->Stop();
  delete TheWatchdog;
  TheWatchdog = nullptr;
  limitMs.store(0);
}

void HangGuardEnter(lua_State* L, std::int64_t startTicks) {
  if (limitMs.load(std::memory_order_relaxed) == 0) return;
  watchedState.store(L, std::memory_order_relaxed);
  // The start is what the watchdog reads first; a value of kIdle would read
  // as no step at all.
  watchedStart.store(startTicks == kIdle ? 1 : startTicks, std::memory_order_release);
}

// The store and the load are sequentially consistent, as are the watchdog's
// store of hookSet and its second read of the start: either the watchdog sees
// the step ended and sets no hook, or this sees hookSet and removes the hook.
void HangGuardLeave(lua_State* L) {
  if (watchedStart.load(std::memory_order_relaxed) == kIdle) return;
  watchedStart.store(kIdle);
  if (!hookSet.load()) return;
  std::lock_guard<std::mutex> lock(hookLock);
  if (!hookSet.load()) return;
  lua_sethook(L, nullptr, 0, 0);
  hookSet.store(false);
}

void HangGuardForget(lua_State* L) {
  std::lock_guard<std::mutex> lock(hookLock);
  if (watchedState.load() == L) watchedState.store(nullptr);
}
