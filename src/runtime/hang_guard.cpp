// The hang guard. The script thread publishes which step runs (and that it
// ended) in two atomics; the watchdog sleeps on a condition variable until
// the running step's deadline, and past it requests LuaJIT's interrupt of the
// step's state, which writes nothing of the state that its own thread
// updates. On that thread the interrupt's handler raises "script ran longer
// than N ms" before every instruction until the step returns, in finalizers
// and a script's own hooks too, so a script that catches the error and loops
// on is stopped as well. Once the step has returned, the handler ends the
// interrupt at the state's next instruction, so that ending a step costs the
// script thread one store. A step that runs on in C, where nothing can stop
// it, gets one ERROR record from the watchdog at twice the limit.
#include "runtime/hang_guard.h"

#include <atomic>
#include <cstdio>

#include <luajit.h>

#include "core/logging.h"
#include "core/precise_clock.h"

#include "core/plugin_thread.h"

namespace {

constexpr std::int64_t kIdle = 0;

// The watchdog's lock; its wake-up and its thread are the watchdog's own.
// All three are made so that a shutdown under Windows' loader lock can end them.
PluginLock hookLock;

struct Locked : PluginLocked {
  Locked() : PluginLocked(hookLock) {}
};

// What the script thread publishes: the running step and its start (kIdle
// when no step runs). Only the script thread writes them.
std::atomic<const GuardedStep*> watchedStep{nullptr};
std::atomic<std::int64_t> watchedStart{kIdle};
// The step the watchdog interrupted, by its state and start (steps of two
// states may start at the same reading of the clock). Written under hookLock
// by the watchdog, or at process exit by the script thread.
std::atomic<lua_State*> hookedState{nullptr};
std::atomic<std::int64_t> hookedStart{kIdle};
std::atomic<std::int32_t> limitMs{0};
// The start of the step the script thread entered last (its thread only).
std::int64_t enteredStart = kIdle;
// Set when the process ends without the watchdog: the system has ended its
// thread, perhaps while it held the lock, so nothing takes the lock again.
std::atomic<bool> abandoned{false};
char stopMessage[64] = "script ran longer than 0 ms";

// The interrupt's handler, on the thread that runs L (the step's state or a
// coroutine of it): raises while the interrupted step runs, and otherwise
// returns, which ends the interrupt. Only the state's own code calls it, and
// that runs only in its own steps, so the start tells the step.
void StopLongStep(lua_State* L) {
  std::int64_t start = watchedStart.load(std::memory_order_acquire);
  if (start == kIdle || start != hookedStart.load(std::memory_order_acquire)) return;
  lua_pushstring(L, stopMessage);
  lua_error(L);
}

// Under hookLock: interrupts the step that started at start, unless it has
// returned meanwhile. Should it return right after, the handler sees so and
// ends the interrupt; one that got lost to a race is requested again at the
// watchdog's next look.
void InterruptStep(std::int64_t start) {
  // The step is published before the start: read between two reads of the
  // same start, it is that start's step.
  if (watchedStart.load(std::memory_order_acquire) != start) return;
  const GuardedStep* step = watchedStep.load(std::memory_order_acquire);
  if (step == nullptr || watchedStart.load(std::memory_order_acquire) != start) return;
  hookedState.store(step->L, std::memory_order_release);
  hookedStart.store(start, std::memory_order_release);
  luaJIT_interrupt(step->L, StopLongStep);
}

// Under hookLock: whether the step running now, which started at start, is
// the one the watchdog interrupted last.
bool WasInterrupted(std::int64_t start) {
  const GuardedStep* step = watchedStep.load(std::memory_order_acquire);
  return step != nullptr && hookedStart.load(std::memory_order_acquire) == start &&
         hookedState.load(std::memory_order_acquire) == step->L;
}

// Under hookLock, for a step that started at start and is still running
// although it was interrupted: it runs in C and cannot be stopped.
void ReportUnstoppable(std::int64_t start, std::int64_t now) {
  const GuardedStep* step = watchedStep.load(std::memory_order_acquire);
  if (step == nullptr || watchedStart.load(std::memory_order_acquire) != start) return;
  LOG(ERROR) << step->path << " has run " << step->name << " for "
             << static_cast<std::int64_t>(PreciseTicksToMs(now - start)) << " ms and cannot be stopped";
}

class Watchdog {
 public:
  explicit Watchdog(std::int32_t limit) : limitTicks(PreciseTicksIn(limit)), idleWaitMs(limit) {
    thread.Start(Run, this);
  }

  // Returns whether the watchdog is done with this object (see PluginThread::Join).
  bool Stop() {
    {
      Locked lock;
      stopping = true;
      wake.All();
    }
    return thread.Join(kStopWaitMs);
  }

 private:
  static constexpr std::uint32_t kStopWaitMs = 5000;

  static void Run(void* self) { static_cast<Watchdog*>(self)->Watch(); }

  void Watch() {
    Locked lock;
    std::int64_t reportedStart = kIdle;
    while (!stopping) {
      std::int64_t start = watchedStart.load();
      if (start == kIdle) {
        wake.WaitFor(idleWaitMs);
        continue;
      }
      std::int64_t now = PreciseTicks();
      std::int64_t left = start + limitTicks - now;
      if (left > 0) {
        // At least a millisecond, so that a counter that stands still (a
        // test's clock) never makes this spin.
        wake.WaitFor(static_cast<std::int64_t>(PreciseTicksToMs(left)) + 1);
        continue;
      }
      // Requested at every look while the step runs: the handler ends an
      // interrupt that it finds for a step that has returned, and that can
      // race with the request for a later step.
      // Named as unstoppable only once an earlier look interrupted this very
      // step: a step that came back from another script's export is new here.
      bool interruptedBefore = WasInterrupted(start);
      InterruptStep(start);
      if (interruptedBefore && now - start >= 2 * limitTicks && reportedStart != start) {
        reportedStart = start;
        ReportUnstoppable(start, now);
      }
      wake.WaitFor(idleWaitMs);
    }
  }

  const std::int64_t limitTicks;
  const std::int64_t idleWaitMs;
  PluginWake wake{hookLock};
  bool stopping = false;
  PluginThread thread;
};

// Made at start-up and ended at shutdown; a process that ends without a
// shutdown leaves it to the system rather than to a destructor that would end
// the process over a running thread.
Watchdog* TheWatchdog = nullptr;

}  // namespace

void StartHangGuard(std::int32_t limit) {
  if (TheWatchdog != nullptr || limit <= 0) return;
  std::snprintf(stopMessage, sizeof stopMessage, "script ran longer than %d ms", static_cast<int>(limit));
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

namespace {

// At process exit the script thread watches its own steps: a count hook looks
// at the clock every kExitCheckCount instructions and, past the limit,
// interrupts its own state, which stops the step as the watchdog would.
constexpr int kExitCheckCount = 1000;
std::int64_t exitLimitTicks = 0;

void CheckOwnTime(lua_State* L, lua_Debug*) {
  std::int64_t start = watchedStart.load(std::memory_order_relaxed);
  const GuardedStep* step = watchedStep.load(std::memory_order_relaxed);
  if (start == kIdle || step == nullptr || PreciseTicks() - start < exitLimitTicks) return;
  hookedState.store(step->L, std::memory_order_release);
  hookedStart.store(start, std::memory_order_release);
  luaJIT_interrupt(L, StopLongStep);
}

}  // namespace

void HangGuardEnter(const GuardedStep* step, std::int64_t startTicks) {
  if (limitMs.load(std::memory_order_relaxed) == 0) return;
  watchedStep.store(step, std::memory_order_relaxed);
  // The start is what the watchdog reads first; a value of kIdle would read
  // as no step at all.
  enteredStart = startTicks == kIdle ? 1 : startTicks;
  watchedStart.store(enteredStart, std::memory_order_release);
  if (abandoned.load(std::memory_order_relaxed)) lua_sethook(step->L, CheckOwnTime, LUA_MASKCOUNT, kExitCheckCount);
}

// Each level gets a start of its own, a tick apart, so that an interrupt of
// one level's state is never taken for another's: the watchdog interrupts
// the state the step runs in now, and the interrupt of a state left behind
// ends at its next instruction.
const GuardedStep* HangGuardMoveStep(const GuardedStep* step, int nesting) {
  const GuardedStep* previous = watchedStep.load(std::memory_order_relaxed);
  if (limitMs.load(std::memory_order_relaxed) == 0 || step == nullptr) return previous;
  if (watchedStart.load(std::memory_order_relaxed) == kIdle) return previous;
  watchedStart.store(kIdle, std::memory_order_release);
  watchedStep.store(step, std::memory_order_relaxed);
  watchedStart.store(enteredStart + nesting, std::memory_order_release);
  if (abandoned.load(std::memory_order_relaxed)) lua_sethook(step->L, CheckOwnTime, LUA_MASKCOUNT, kExitCheckCount);
  return previous;
}

bool HangGuardLeave() {
  std::int64_t start = watchedStart.load(std::memory_order_relaxed);
  watchedStart.store(kIdle, std::memory_order_release);
  if (start == kIdle) return false;
  const GuardedStep* step = watchedStep.load(std::memory_order_relaxed);
  if (step == nullptr) return false;
  if (abandoned.load(std::memory_order_relaxed)) lua_sethook(step->L, nullptr, 0, 0);
  return start == hookedStart.load(std::memory_order_acquire) &&
         hookedState.load(std::memory_order_acquire) == step->L;
}

void AbandonHangGuard() {
  abandoned.store(true, std::memory_order_release);
  if (limitMs.load() > 0) exitLimitTicks = PreciseTicksIn(limitMs.load());
  TheWatchdog = nullptr;
}

void HangGuardForget(lua_State* L) {
  if (TheWatchdog == nullptr) return;
  Locked lock;
  const GuardedStep* step = watchedStep.load(std::memory_order_relaxed);
  if (step != nullptr && step->L == L) watchedStep.store(nullptr, std::memory_order_relaxed);
}

const char* HangGuardMessage() { return stopMessage; }
