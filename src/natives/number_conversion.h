// Conversions of Lua numbers to the game's 32-bit values, defined for every
// input: NaN, infinities and numbers beyond any integer range included.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

// Halfway between the largest float and the next power of two, 2^128 - 2^103:
// rounding to nearest (ties to even) takes this and everything above it to
// an infinity, and everything below it to a finite float.
constexpr double kFirstDoubleRoundingToInfinity = 340282356779733661637539395458142568448.0;

// Rounds to nearest as the hardware does; values that round beyond the
// largest float become infinities without a conversion the language leaves
// undefined.
inline float NarrowToFloat(double number) {
  if (number >= kFirstDoubleRoundingToInfinity) return INFINITY;
  if (number <= -kFirstDoubleRoundingToInfinity) return -INFINITY;
  return static_cast<float>(number);
}
static_assert(kFirstDoubleRoundingToInfinity == 0x1.ffffffp127, "halfway above the largest float");

inline std::uint32_t FloatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float FloatFromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// TruncateToUint32 for NaN, infinities and magnitudes from 2^53 up, out of
// line so that the common case stays small where it is inlined.
[[gnu::cold, gnu::noinline]] inline std::uint32_t TruncateLargeToUint32(double number) {
  if (!std::isfinite(number)) return 0;
  double whole = std::trunc(number);
  double low = std::fmod(whole, 4294967296.0);
  if (low < 0) low += 4294967296.0;
  return static_cast<std::uint32_t>(low);
}

// Truncates toward zero and keeps the low 32 bits, that is the integer modulo
// 2^32; NaN and infinities give 0.
inline std::uint32_t TruncateToUint32(double number) {
  // Below 2^53 in magnitude the conversion to int64, which truncates toward
  // zero, is exact; NaN fails both tests.
  if (number > -9007199254740992.0 && number < 9007199254740992.0) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
  }
  return TruncateLargeToUint32(number);
}
