// The hang guard. The script thread publishes when a step started (and that
// it ended) in two atomics; the watchdog sleeps on a condition variable until
// the running step's deadline, and past it sets a count hook on the step's
// state, the one Lua call that may come from another thread. The hook raises
// "script ran longer than N ms" at every instruction until the step returns,
// so a script that catches the error and loops on is stopped too. Once the
// step has returned, the hook removes itself at the state's next instruction,
// so that ending a step costs the script thread one store.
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
// The start of the step the watchdog hooked. The hook is set (by the
// watchdog) and removed (by the hook) only under hookLock.
std::atomic<std::int64_t> hookedStart{kIdle};
std::atomic<std::int32_t> limitMs{0};
std::mutex hookLock;

bool HookedStepRuns() { return watchedStart.load(std::memory_order_acquire) == hookedStart.load(std::memory_order_acquire); }

void StopLongStep(lua_State* L, lua_Debug*) {
  if (!HookedStepRuns()) {
    // The hooked step has returned and this is a later one of the state.
    std::lock_guard<std::mutex> lock(hookLock);
    if (!HookedStepRuns()) {
      lua_sethook(L, nullptr, 0, 0);
      return;
    }
  }
  lua_pushfstring(L, "script ran longer than %d ms", static_cast<int>(limitMs.load(std::memory_order_relaxed)));
  lua_error(L);
}

// Under hookLock: hooks the state of the step that started at start, unless
// that step has returned meanwhile. Should it return right after, the hook
// sees so and removes itself.
void HookStep(std::int64_t start) {
  // The state is published before the start: read between two reads of the
  // same start, it is that step's.
  if (watchedStart.load(std::memory_order_acquire) != start) return;
  lua_State* L = watchedState.load(std::memory_order_acquire);
  if (L == nullptr || watchedStart.load(std::memory_order_acquire) != start) return;
  hookedStart.store(start, std::memory_order_release);
  lua_sethook(L, StopLongStep, LUA_MASKCOUNT, 1);
}

class Watchdog {
 public:
  explicit Watchdog(std::int32_t limit) : limitTicks(PreciseTicksIn(limit)), idleWait(limit) {
    thread = std::thread([this] { Watch(); });
  }

  // On Windows this runs under the loader's lock, where waiting for a thread
  // to end never returns (its exit needs that lock): the watchdog says when it
  // is done instead, and is left to end on its own. At process exit Windows
  // has ended it already, so that wait is bounded.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(hookLock);
      stopping = true;
    }
    wake.notify_all();
#if defined(_WIN32)
    std::unique_lock<std::mutex> lock(hookLock);
    wake.wait_for(lock, std::chrono::seconds(1), [this] { return done; });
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
      if (hookedStart.load(std::memory_order_relaxed) != start) HookStep(start);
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

void HangGuardLeave() { watchedStart.store(kIdle, std::memory_order_release); }

void HangGuardForget(lua_State* L) {
  std::lock_guard<std::mutex> lock(hookLock);
  if (watchedState.load(std::memory_order_relaxed) == L) watchedState.store(nullptr, std::memory_order_relaxed);
}
