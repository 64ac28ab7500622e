// The performance counter, read with the platform's call; its frequency is
// fixed at boot, so it is asked for once.
//
// A PreciseRun reads the x86-64 time-stamp counter where the processor says
// that it runs at a constant rate whatever the core's clock or sleep state
// (the "invariant TSC"). The rate of that counter in performance-counter
// ticks is measured between the start of the thread's first run and the
// start of a later one at least kLearnSeconds on, and measured again at every
// run after, from the same first one: a rate that moves by more than
// kAgreement, or one no processor has, means the counter jumped (a sleep, a
// test that sets it), and the thread starts learning afresh. The cores'
// cycle counters need not agree with each other: the rate is the same on
// all of them, and a run reads cycles only on the core it started on.
#include "core/precise_clock.h"

#include <cmath>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/win32.h"

namespace {

std::int64_t Frequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value) || value.QuadPart <= 0) return std::int64_t{1000000000};
    return static_cast<std::int64_t>(value.QuadPart);
  }();
  return frequency;
}

#if defined(__x86_64__)
// An invariant counter, and the instruction that reads it with the core.
bool HasInvariantCycles() {
  static const bool invariant = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000007u) return false;
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) == 0 || (edx & (1u << 27)) == 0) return false;
    if (__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (edx & (1u << 8)) != 0;
  }();
  return invariant;
}

bool HasQuickCoreRead() {
  static const bool quick = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 22)) != 0;
  }();
  return quick;
}
#else
bool HasInvariantCycles() { return false; }
bool HasQuickCoreRead() { return false; }
#endif

// The rate is learnt over at least 100 ms, and must stay within 0.1% of
// what it was; processors count at 100 MHz to 20 GHz.
constexpr double kLearnSeconds = 0.1;
constexpr double kAgreement = 1e-3;
constexpr double kSlowestCycles = 1e8;
constexpr double kFastestCycles = 2e10;
// Cycles between the two reads of the time-stamp counter around the
// counter's read beyond which the pair is too loose to learn from or to
// start a run with (the thread was preempted in between): some microseconds.
constexpr std::uint64_t kLoosestPair = 20000;

struct Learning {
  bool based = false;
  std::int64_t baseTicks = 0;
  std::uint64_t baseCycles = 0;
  double ticksPerCycle = 0;

  void Rebase(std::int64_t ticks, std::uint64_t cycles) {
    based = true;
    baseTicks = ticks;
    baseCycles = cycles;
    ticksPerCycle = 0;
  }

  // One more pair of readings taken together; returns the rate to use now.
  double Learn(std::int64_t ticks, std::uint64_t cycles) {
    if (!based) {
      Rebase(ticks, cycles);
      return 0;
    }
    std::int64_t spanTicks = ticks - baseTicks;
    auto spanCycles = static_cast<std::int64_t>(cycles - baseCycles);
    if (spanTicks < 0 || spanCycles <= 0) {
      Rebase(ticks, cycles);
      return 0;
    }
    if (static_cast<double>(spanTicks) < kLearnSeconds * static_cast<double>(Frequency())) return ticksPerCycle;
    double rate = static_cast<double>(spanTicks) / static_cast<double>(spanCycles);
    double cyclesPerSecond = static_cast<double>(Frequency()) / rate;
    bool plausible = cyclesPerSecond >= kSlowestCycles && cyclesPerSecond <= kFastestCycles;
    bool agrees = ticksPerCycle == 0 || std::fabs(rate - ticksPerCycle) <= ticksPerCycle * kAgreement;
    if (!plausible || !agrees) {
      Rebase(ticks, cycles);
      return 0;
    }
    ticksPerCycle = rate;
    return rate;
  }
};

// Each thread learns on its own: its runs are the only ones it reads.
thread_local Learning learning;

}  // namespace

std::int64_t PreciseTicks() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

double PreciseTicksToMs(std::int64_t ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(Frequency());
}

std::int64_t PreciseTicksIn(std::int64_t ms) {
  std::int64_t frequency = Frequency();
  return ms / 1000 * frequency + ms % 1000 * frequency / 1000;
}

PreciseRun::PreciseRun() {
  if (!HasInvariantCycles()) {
    startTicks = PreciseTicks();
    return;
  }
  readsCoreQuickly = HasQuickCoreRead();
  // A second try for a pair that came out loose, as the thread's first
  // reading of the counter may (the call is bound at its first use).
  for (int attempt = 0; attempt < 2; ++attempt) {
    unsigned coreBefore = 0, coreAfter = 0;
    std::uint64_t before = Cycles(coreBefore);
    startTicks = PreciseTicks();
    std::uint64_t after = Cycles(coreAfter);
    if (after - before > kLoosestPair || coreBefore != coreAfter) continue;
    startCycles = before + (after - before) / 2;
    startCore = coreBefore;
    ticksPerCycle = learning.Learn(startTicks, startCycles);
    return;
  }
}
