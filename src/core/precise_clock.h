// The high-resolution monotonic clock that script times are measured with:
// the performance counter, and its ticks as milliseconds.
#pragma once

#include <cstdint>

std::int64_t PreciseTicks();
double PreciseTicksToMs(std::int64_t ticks);
// The counter's ticks in ms milliseconds.
std::int64_t PreciseTicksIn(std::int64_t ms);
