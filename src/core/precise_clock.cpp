// The performance counter, read with the platform's call; its frequency is
// fixed at boot, so it is asked for once.
#include "core/precise_clock.h"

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
