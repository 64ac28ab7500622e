// The durations of the last 60 ticks (of one script, or of all scripts in a
// frame), in performance-counter ticks, and their average for the menu.
#pragma once

#include <cstdint>

#include "core/precise_clock.h"

class TickTimes {
 public:
  static constexpr int kSamples = 60;

  void Add(std::int64_t ticks) {
    samples[next] = ticks;
    next = (next + 1) % kSamples;
    if (count < kSamples) ++count;
  }

  // Milliseconds; 0 before the first tick.
  double AverageMs() const {
    if (count == 0) return 0.0;
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) total += samples[i];
    return PreciseTicksToMs(total) / count;
  }

 private:
  // The write position first: an owner can keep it on a line with other
  // data its frame touches.
  int next = 0;
  int count = 0;
  std::int64_t samples[kSamples] = {};
};
