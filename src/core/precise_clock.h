// The high-resolution monotonic clock that script times are measured with:
// the performance counter, and its ticks as milliseconds.
#pragma once

#include <cstdint>

std::int64_t PreciseTicks();
double PreciseTicksToMs(std::int64_t ticks);
// The counter's ticks in ms milliseconds.
std::int64_t PreciseTicksIn(std::int64_t ms);

// Many readings in a row on one thread, such as the start of each of many
// short steps: the counter is read once when the run begins, and each
// reading after it is the processor's time-stamp counter turned into the
// counter's ticks, which costs a fraction of a PreciseTicks. The rate between
// the two is learnt from the runs themselves; until it is known, where the
// processor's counter does not run at a constant rate, and whenever the
// counter no longer agrees with it (a test's counter), each reading is a
// PreciseTicks. Readings of the cycle counter never go back before the
// run's start. The cycle counters of two cores need not agree, so only the
// core the run started on reads its own: once the thread reads on another,
// the rest of the run reads the performance counter, and never goes back.
class PreciseRun {
 public:
  PreciseRun();
  // Whether the readings after the start come from the cycle counter.
  bool CountsCycles() const { return ticksPerCycle != 0; }
  // The counter's value when the run began.
  std::int64_t StartTicks() const { return startTicks; }
  // The counter's value now, in its ticks.
  std::int64_t Ticks() const {
    if (ticksPerCycle == 0) return OffTheCycles();
    unsigned core = 0;
    auto cycles = static_cast<std::int64_t>(Cycles(core) - startCycles);
    if (core != startCore) return LeaveTheCycles();
    if (cycles <= 0) return lastTicks = startTicks;
    return lastTicks = startTicks + static_cast<std::int64_t>(static_cast<double>(cycles) * ticksPerCycle);
  }

 private:
#if defined(__x86_64__)
  // With the core that read it: the system's number of it, which it keeps
  // in the processor's auxiliary register. Reading that register alone
  // (rdpid) and the counter costs less than reading them together (rdtscp),
  // where the processor can.
  __attribute__((target("rdpid"))) static unsigned CoreQuickly() { return __builtin_ia32_rdpid(); }
  std::uint64_t Cycles(unsigned& core) const {
    if (!readsCoreQuickly) return __builtin_ia32_rdtscp(&core);
    core = CoreQuickly();
    return __builtin_ia32_rdtsc();
  }
#else
  std::uint64_t Cycles(unsigned& core) const {
    core = 0;
    return 0;
  }
#endif
  // The performance counter, never before a reading the run gave already.
  std::int64_t OffTheCycles() const {
    std::int64_t ticks = PreciseTicks();
    if (ticks < lastTicks) return lastTicks;
    return lastTicks = ticks;
  }
  std::int64_t LeaveTheCycles() const {
    ticksPerCycle = 0;
    return OffTheCycles();
  }

  std::int64_t startTicks;
  std::uint64_t startCycles = 0;
  unsigned startCore = 0;
  bool readsCoreQuickly = false;
  // 0: every reading is a PreciseTicks
  mutable double ticksPerCycle = 0;
  // The run's last reading (0 before one).
  mutable std::int64_t lastTicks = 0;
};
