// Four independent lanes of multiply-rotate rounds over 8-byte words, so that
// the multiplications overlap: megabytes hash in a fraction of a millisecond,
// where a byte-at-a-time hash would cost several.
#include "core/content_hash.h"

#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;

std::uint64_t RotateLeft(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

std::uint64_t Word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return RotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

// Spreads every input bit over the whole result.
std::uint64_t Finish(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  return hash ^ (hash >> 32);
}

}  // namespace

std::uint64_t HashContent(std::string_view bytes) {
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  for (; end - at >= 32; at += 32) {
    for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], Word(at + 8 * i));
  }
  std::uint64_t hash = RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) + RotateLeft(lanes[2], 12) +
                       RotateLeft(lanes[3], 18);
  for (std::uint64_t lane : lanes) hash = (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
  // The length keeps a content and the same content with zero bytes added apart.
  hash += static_cast<std::uint64_t>(bytes.size());
  for (; end - at >= 8; at += 8) hash = RotateLeft(hash ^ Round(0, Word(at)), 27) * kPrime1 + kPrime4;
  for (; at < end; ++at) hash = RotateLeft(hash ^ (static_cast<unsigned char>(*at) * kPrime3), 11) * kPrime1;
  return Finish(hash);
}

std::uint64_t ChainContentHash(std::uint64_t running, std::uint64_t next) {
  return Finish(RotateLeft(running, 29) * kPrime1 ^ Round(kPrime4, next));
}
