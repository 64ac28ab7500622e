// The hang guard. The script thread publishes which step runs (and that it
// ended) in two atomics; the watchdog sleeps on a condition variable until
// the running step's deadline, and past it requests LuaJIT's interrupt of the
// step's state, which writes nothing of the state that its own thread
// updates. On that thread the interrupt's handler raises "script ran longer
// than N ms" before every instruction until the step returns, in finalizers
// and a script's own hooks too, so a script that catches the error and loops
// on is stopped as well. A step that went on into another state (an export)
// and came back is stopped at every level: the interrupt is requested again
// for each state the step moves to once it was interrupted. Once the step has
// returned, the handler ends the interrupt at the state's next instruction,
// so that ending a step costs the script thread one store. A step that runs
// on in C, where nothing can stop it, gets one ERROR record from the watchdog
// at twice the limit.
#include "runtime/hang_guard.h"

#include <atomic>
#include <cstdio>

#include "core/logging.h"
#include "core/precise_clock.h"
#include "luajit/own_luajit.h"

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
// Which step runs, as a count of the steps entered: steps of two states may
// start at the same reading of the clock, and the levels of one step (its
// export calls) have starts of their own, so the start tells no step apart.
std::atomic<std::uint64_t> watchedSerial{0};
// The step the watchdog interrupted, by its serial. Written under hookLock
// by the watchdog, or at process exit by the script thread.
std::atomic<std::uint64_t> hookedSerial{0};
// How often the handler has raised: a step whose count goes up is being
// stopped, however long its levels take to unwind.
std::atomic<std::uint64_t> raisedCount{0};
std::atomic<std::int32_t> limitMs{0};
// The start of the step the script thread entered last (its thread only).
std::int64_t enteredStart = kIdle;
// Set when the process ends without the watchdog: the system has ended its
// thread, perhaps while it held the lock, so nothing takes the lock again.
std::atomic<bool> abandoned{false};
char stopMessage[64] = "script ran longer than 0 ms";

// The interrupt's handler, on the thread that runs L (a state of the step,
// or a coroutine of one): raises while the interrupted step runs, at every
// level of it, and otherwise returns, which ends the interrupt. Only the
// script thread runs Lua, and only inside steps, so the serial tells the step.
void StopLongStep(lua_State* L) {
  if (watchedStart.load(std::memory_order_acquire) == kIdle) return;
  if (watchedSerial.load(std::memory_order_acquire) != hookedSerial.load(std::memory_order_acquire)) return;
  raisedCount.fetch_add(1, std::memory_order_relaxed);
  lua_pushstring(L, stopMessage);
  lua_error(L);
}

// Whether the step running now is the one interrupted last.
bool StepIsInterrupted() {
  return watchedSerial.load(std::memory_order_acquire) == hookedSerial.load(std::memory_order_acquire);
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
  std::uint64_t serial = watchedSerial.load(std::memory_order_acquire);
  if (step == nullptr || watchedStart.load(std::memory_order_acquire) != start) return;
  hookedSerial.store(serial, std::memory_order_release);
  RequestLuaJitInterrupt(step->L, StopLongStep);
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
    std::uint64_t reportedSerial = 0;
    std::uint64_t raisedBefore = raisedCount.load();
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
      // step and the handler has not raised since: a step whose levels
      // still unwind is being stopped.
      std::uint64_t serial = watchedSerial.load(std::memory_order_acquire);
      bool interruptedBefore = StepIsInterrupted();
      std::uint64_t raised = raisedCount.load(std::memory_order_relaxed);
      bool raisedSince = raised != raisedBefore;
      raisedBefore = raised;
      InterruptStep(start);
      if (interruptedBefore && !raisedSince && now - start >= 2 * limitTicks && reportedSerial != serial) {
        reportedSerial = serial;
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
  // Without the interrupt nothing could stop a step; the build check, which
  // finds it, comes first.
  if (!OwnLuaJitFunctionsFound()) {
    LOG(ERROR) << "The hang guard cannot start: the LuaJIT library has no interrupt";
    return;
  }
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
  hookedSerial.store(watchedSerial.load(std::memory_order_relaxed), std::memory_order_release);
  RequestLuaJitInterrupt(L, StopLongStep);
}

}  // namespace

void HangGuardEnter(const GuardedStep* step, std::int64_t startTicks) {
  if (limitMs.load(std::memory_order_relaxed) == 0) return;
  watchedStep.store(step, std::memory_order_relaxed);
  watchedSerial.store(watchedSerial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  // The start is what the watchdog reads first; a value of kIdle would read
  // as no step at all.
  enteredStart = startTicks == kIdle ? 1 : startTicks;
  watchedStart.store(enteredStart, std::memory_order_release);
  if (abandoned.load(std::memory_order_relaxed)) lua_sethook(step->L, CheckOwnTime, LUA_MASKCOUNT, kExitCheckCount);
}

// Each level gets a start of its own, a tick apart, and the step's serial:
// the watchdog interrupts the state the step runs in now. The interrupt is
// per state, so a level that a stopped step moves to, into an export or back
// to its caller, is interrupted here at once: the whole step raises until it
// returns, whichever of its states runs.
const GuardedStep* HangGuardMoveStep(const GuardedStep* step, int nesting) {
  const GuardedStep* previous = watchedStep.load(std::memory_order_relaxed);
  if (limitMs.load(std::memory_order_relaxed) == 0 || step == nullptr) return previous;
  if (watchedStart.load(std::memory_order_relaxed) == kIdle) return previous;
  watchedStart.store(kIdle, std::memory_order_release);
  watchedStep.store(step, std::memory_order_relaxed);
  watchedStart.store(enteredStart + nesting, std::memory_order_release);
  if (abandoned.load(std::memory_order_relaxed)) lua_sethook(step->L, CheckOwnTime, LUA_MASKCOUNT, kExitCheckCount);
  if (StepIsInterrupted()) RequestLuaJitInterrupt(step->L, StopLongStep);
  return previous;
}

bool HangGuardLeave() {
  std::int64_t start = watchedStart.load(std::memory_order_relaxed);
  watchedStart.store(kIdle, std::memory_order_release);
  if (start == kIdle) return false;
  const GuardedStep* step = watchedStep.load(std::memory_order_relaxed);
  if (step != nullptr && abandoned.load(std::memory_order_relaxed)) lua_sethook(step->L, nullptr, 0, 0);
  return StepIsInterrupted();
}

void AbandonHangGuard() {
  abandoned.store(true, std::memory_order_release);
  if (limitMs.load() > 0) exitLimitTicks = PreciseTicksIn(limitMs.load());
  TheWatchdog = nullptr;
}

namespace {

void ForgetStepOf(lua_State* L) {
  const GuardedStep* step = watchedStep.load(std::memory_order_relaxed);
  if (step != nullptr && step->L == L) watchedStep.store(nullptr, std::memory_order_relaxed);
}

}  // namespace

void HangGuardForget(lua_State* L) {
  // Without a watchdog no other thread reads the step; at process exit the
  // lock may be held by a thread that the system has ended.
  if (TheWatchdog == nullptr) {
    ForgetStepOf(L);
    return;
  }
  Locked lock;
  ForgetStepOf(L);
}

const char* HangGuardMessage() { return stopMessage; }
