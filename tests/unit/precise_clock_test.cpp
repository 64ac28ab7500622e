// A run's readings of the precise clock: once the thread has learnt the
// processor's cycle rate they come from the cycle counter, and they must
// still be the counter's ticks, never go back, and give way to the counter
// itself wherever it stops agreeing with the processor (a test's counter).
#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/precise_clock.h"
#include "platform/win32.h"

namespace {

// Whether the kernel says that this processor's cycle counter runs at a
// constant rate through frequency changes and sleep states.
bool CyclesRunAtAConstantRate() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    return line.find(" constant_tsc") != std::string::npos && line.find(" nonstop_tsc") != std::string::npos;
  }
  return false;
}

void SpinMs(std::int64_t ms) {
  std::int64_t until = PreciseTicks() + PreciseTicksIn(ms);
  while (PreciseTicks() < until) {
  }
}

// Two runs far enough apart for the thread to learn the rate.
void LearnTheRate() {
  PreciseRun first;
  SpinMs(150);
}

TEST(PreciseRun, ReadingsNeverGoBackAndAreTheCountersTicks) {
  LearnTheRate();
  PreciseRun run;
  if (CyclesRunAtAConstantRate()) {
    EXPECT_TRUE(run.CountsCycles());
  }
  // Each reading is compared only with the counter's readings just before
  // and after it: the thread may be preempted anywhere in between.
  std::int64_t last = run.StartTicks();
  std::int64_t end = last + PreciseTicksIn(60);
  std::int64_t before = last, reading = last, after = last;
  while (before < end) {
    before = PreciseTicks();
    reading = run.Ticks();
    after = PreciseTicks();
    ASSERT_GE(reading, last);
    last = reading;
    // Within the two readings of the counter around it, give or take 0.1%
    // of the run's time and 20 microseconds.
    std::int64_t slack = (after - run.StartTicks()) / 1000 + PreciseTicksIn(1) / 50;
    ASSERT_GE(reading, before - slack) << PreciseTicksToMs(before - reading) << " ms early";
    ASSERT_LE(reading, after + slack) << PreciseTicksToMs(reading - after) << " ms late";
  }
  // The last reading came after 60 ms of the counter.
  EXPECT_GE(PreciseTicksToMs(reading - run.StartTicks()), 59.9);
}

// Runs this thread on one processor; false when it may not.
bool RunOn(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 && sched_getcpu() == cpu;
}

// The cycle counters of two cores need not agree: a run that started on one
// core reads the performance counter (a test's, here) once its thread has
// moved to another, and goes on reading it after it is back, while a run that
// stays on its core reads its cycles.
TEST(PreciseRun, ReadsCyclesOnlyOnTheCoreItStartedOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  if (cpus.size() < 2 || !CyclesRunAtAConstantRate()) GTEST_SKIP() << "needs two processors with an invariant cycle counter";
  ASSERT_TRUE(RunOn(cpus[0]));
  LearnTheRate();
  {
    PreciseRun stays;
    ASSERT_TRUE(stays.CountsCycles());
    LONGLONG ahead = PreciseTicks() + PreciseTicksIn(1000);
    PlatformSetPerformanceCounter(ahead);
    EXPECT_LT(stays.Ticks(), ahead) << "on its own core a run reads cycles";
    PlatformUseSystemPerformanceCounter();
  }
  PreciseRun moves;
  ASSERT_TRUE(moves.CountsCycles());
  ASSERT_TRUE(RunOn(cpus[1]));
  LONGLONG ahead = PreciseTicks() + PreciseTicksIn(1000);
  PlatformSetPerformanceCounter(ahead);
  EXPECT_EQ(moves.Ticks(), ahead);
  EXPECT_FALSE(moves.CountsCycles());
  ASSERT_TRUE(RunOn(cpus[0]));
  PlatformSetPerformanceCounter(ahead + 5);
  EXPECT_EQ(moves.Ticks(), ahead + 5);
  // Back on the system's counter, behind the test's: no reading goes back.
  PlatformUseSystemPerformanceCounter();
  EXPECT_EQ(moves.Ticks(), ahead + 5);
  sched_setaffinity(0, sizeof allowed, &allowed);
}

// A counter that stands still or jumps unlike the processor's cycles is
// read as it is: runs after it read the counter itself, to the tick.
TEST(PreciseRun, ACounterThatJumpsIsReadAsItIs) {
  LearnTheRate();
  {
    PreciseRun learnt;
    if (CyclesRunAtAConstantRate()) {
      EXPECT_TRUE(learnt.CountsCycles());
    }
  }
  constexpr LONGLONG kSet = 5000000000;
  PlatformSetPerformanceCounter(kSet);
  const struct {
    const char* name;
    LONGLONG counter;
  } kCounters[] = {
      {"set back", kSet},
      {"standing still", kSet},
      {"200 ms on at once", kSet + 200000000},
      {"another second on at once", kSet + 1200000000},
  };
  for (const auto& counter : kCounters) {
    SCOPED_TRACE(counter.name);
    PlatformSetPerformanceCounter(counter.counter);
    PreciseRun run;
    EXPECT_FALSE(run.CountsCycles());
    EXPECT_EQ(run.StartTicks(), counter.counter);
    EXPECT_EQ(run.Ticks(), counter.counter);
    PlatformSetPerformanceCounter(counter.counter + 7);
    EXPECT_EQ(run.Ticks(), counter.counter + 7);
  }
  PlatformUseSystemPerformanceCounter();
}

}  // namespace
