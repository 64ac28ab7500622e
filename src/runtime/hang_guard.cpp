// The hang guard. The script thread publishes when a step started (and that
// it ended) in two atomics; the watchdog sleeps on a condition variable until
// the running step's deadline, and past it sets a count hook on the step's
// state, the one Lua call that may come from another thread. The hook raises
// "script ran longer than N ms" at every instruction until the step returns,
// so a script that catches the error and loops on is stopped too. Once the
// step has returned, the hook removes itself at the state's next instruction,
// so that ending a step costs the script thread one store.
#include "runtime/hang_guard.h"

#include <atomic>

#include "core/precise_clock.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

constexpr std::int64_t kIdle = 0;

// The watchdog's lock, its wake-up and its thread. On Windows they are the
// system's own (a slim lock, a condition variable, a thread made with
// CreateThread): shutdown runs under the loader's lock, and the thread library
// of the C++ runtime takes locks of its own when one of its threads ends,
// which would wait on the loader's lock in turn.
#if defined(_WIN32)
SRWLOCK hookLock = SRWLOCK_INIT;
void Lock() { AcquireSRWLockExclusive(&hookLock); }
void Unlock() { ReleaseSRWLockExclusive(&hookLock); }

class Wake {
 public:
  // Under the lock; releases it while waiting.
  void WaitFor(std::int64_t ms) { SleepConditionVariableSRW(&condition, &hookLock, static_cast<DWORD>(ms), 0); }
  void All() { WakeAllConditionVariable(&condition); }

 private:
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};
#else
std::mutex hookLock;
void Lock() { hookLock.lock(); }
void Unlock() { hookLock.unlock(); }

class Wake {
 public:
  void WaitFor(std::int64_t ms) {
    std::unique_lock<std::mutex> lock(hookLock, std::adopt_lock);
    condition.wait_for(lock, std::chrono::milliseconds(ms));
    lock.release();
  }
  void All() { condition.notify_all(); }

 private:
  std::condition_variable condition;
};
#endif

struct Locked {
  Locked() { Lock(); }
  ~Locked() { Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// What the script thread publishes: the running step's state and its start
// (kIdle when no step runs). Only the script thread writes them.
std::atomic<lua_State*> watchedState{nullptr};
std::atomic<std::int64_t> watchedStart{kIdle};
// The start of the step the watchdog hooked. The hook is set (by the
// watchdog) and removed (by the hook) only under hookLock.
std::atomic<std::int64_t> hookedStart{kIdle};
std::atomic<std::int32_t> limitMs{0};
// The start of the step the script thread entered last (its thread only).
std::int64_t enteredStart = kIdle;
// Set when the process ends without the watchdog: the system has ended its
// thread, perhaps while it held the lock, so nothing takes the lock again.
std::atomic<bool> abandoned{false};

bool HookedStepRuns() { return watchedStart.load(std::memory_order_acquire) == hookedStart.load(std::memory_order_acquire); }

void StopLongStep(lua_State* L, lua_Debug*) {
  if (abandoned.load(std::memory_order_acquire)) {
    lua_sethook(L, nullptr, 0, 0);
    return;
  }
  if (!HookedStepRuns()) {
    // The hooked step has returned and this is a later one of the state.
    Locked lock;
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
  explicit Watchdog(std::int32_t limit) : limitTicks(PreciseTicksIn(limit)), idleWaitMs(limit) { StartThread(); }

  // Linux joins the thread. On Windows this runs under the loader's lock,
  // where waiting for a thread to end never returns (its exit needs that
  // lock), and the plugin may be unloaded right after: the watchdog reports
  // that it is done and parks in one system call, so that it runs no more of
  // the plugin's code, and is left parked until the process ends. Returns
  // whether the watchdog is done with this object.
  bool Stop() {
    {
      Locked lock;
      stopping = true;
      wake.All();
    }
#if defined(_WIN32)
    bool done = WaitForSingleObject(doneEvent, kStopWaitMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (done) CloseHandle(doneEvent);
    return done;
#else
    thread.join();
    return true;
#endif
  }

 private:
#if defined(_WIN32)
  static constexpr DWORD kStartWaitMs = 10000;
  static constexpr DWORD kStopWaitMs = 5000;

  static DWORD WINAPI Run(LPVOID self) {
    auto* watchdog = static_cast<Watchdog*>(self);
    SetEvent(watchdog->startedEvent);
    watchdog->Watch();
    // The object may be gone once doneEvent is set: the handles are read
    // first, and setting the event and parking are one call.
    HANDLE done = watchdog->doneEvent;
    HANDLE parked = watchdog->parkedEvent;
    SignalObjectAndWait(done, parked, INFINITE, FALSE);
    return 0;
  }
  // Waits until the thread runs: a thread that has not started yet needs the
  // loader's lock to start, so at shutdown it could never answer.
  void StartThread() {
    startedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    parkedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    if (thread != nullptr) WaitForSingleObject(startedEvent, kStartWaitMs);
    CloseHandle(startedEvent);
  }
  HANDLE thread = nullptr;
  HANDLE startedEvent = nullptr;
  HANDLE doneEvent = nullptr;
  HANDLE parkedEvent = nullptr;  // never set: the parked watchdog waits on it
#else
  void StartThread() { thread = std::thread([this] { Watch(); }); }
  std::thread thread;
#endif

  void Watch() {
    Locked lock;
    while (!stopping) {
      std::int64_t start = watchedStart.load();
      if (start == kIdle) {
        wake.WaitFor(idleWaitMs);
        continue;
      }
      std::int64_t left = start + limitTicks - PreciseTicks();
      if (left > 0) {
        // At least a millisecond, so that a counter that stands still (a
        // test's clock) never makes this spin.
        wake.WaitFor(static_cast<std::int64_t>(PreciseTicksToMs(left)) + 1);
        continue;
      }
      if (hookedStart.load(std::memory_order_relaxed) != start) HookStep(start);
      // The hook ends the step by itself; look again in a while.
      wake.WaitFor(idleWaitMs);
    }
  }

  const std::int64_t limitTicks;
  const std::int64_t idleWaitMs;
  Wake wake;
  bool stopping = false;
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
  // A watchdog that did not answer in time may still read its object.
  if (TheWatchdog->Stop()) delete TheWatchdog;
  TheWatchdog = nullptr;
  limitMs.store(0);
}

void HangGuardEnter(lua_State* L, std::int64_t startTicks) {
  if (limitMs.load(std::memory_order_relaxed) == 0) return;
  watchedState.store(L, std::memory_order_relaxed);
  // The start is what the watchdog reads first; a value of kIdle would read
  // as no step at all.
  enteredStart = startTicks == kIdle ? 1 : startTicks;
  watchedStart.store(enteredStart, std::memory_order_release);
}

// Each level gets a start of its own, a tick apart, so that a hook set on one
// level's state is never taken for another's: the watchdog hooks the state
// the step runs in now, and the hook of a state left behind removes itself.
void HangGuardMoveStep(lua_State* L, int nesting) {
  if (limitMs.load(std::memory_order_relaxed) == 0) return;
  if (watchedStart.load(std::memory_order_relaxed) == kIdle) return;
  watchedStart.store(kIdle, std::memory_order_release);
  watchedState.store(L, std::memory_order_relaxed);
  watchedStart.store(enteredStart + nesting, std::memory_order_release);
}

void HangGuardLeave() { watchedStart.store(kIdle, std::memory_order_release); }

void AbandonHangGuard() {
  abandoned.store(true, std::memory_order_release);
  limitMs.store(0);
  TheWatchdog = nullptr;
}

void HangGuardForget(lua_State* L) {
  if (TheWatchdog == nullptr) return;
  Locked lock;
  if (watchedState.load(std::memory_order_relaxed) == L) watchedState.store(nullptr, std::memory_order_relaxed);
}
