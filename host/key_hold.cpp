// The message timeline of a held key, frame by frame.
#include "host/key_hold.h"

namespace {

std::uint64_t RepeatDue(std::uint64_t index) { return kKeyRepeatDelayMs + index * kKeyRepeatIntervalMs; }

// The first repeat due strictly after `elapsed` milliseconds of the hold.
std::uint64_t FirstRepeatAfter(std::uint64_t elapsed) {
  if (elapsed < kKeyRepeatDelayMs) return 0;
  return (elapsed - kKeyRepeatDelayMs) / kKeyRepeatIntervalMs + 1;
}

}  // namespace

std::vector<host::KeyMessage> HoldMessagesAt(const KeyHold& hold, std::uint64_t frame, DWORD frameMs) {
  std::vector<host::KeyMessage> messages;
  if (frame < hold.from || frame > hold.to) return messages;
  if (frame == hold.from) messages.push_back(host::KeyMessage{hold.key, false, false});

  // Frame numbers and the frame length are 32-bit, so these products fit.
  std::uint64_t held = (hold.to - hold.from) * frameMs;
  std::uint64_t elapsed = (frame - hold.from) * frameMs;
  if (frame > hold.from) {
    std::uint64_t before = (frame - 1 - hold.from) * frameMs;
    for (std::uint64_t k = FirstRepeatAfter(before); RepeatDue(k) <= elapsed && RepeatDue(k) < held; ++k) {
      messages.push_back(host::KeyMessage{hold.key, false, true});
    }
  }
  if (frame == hold.to) messages.push_back(host::KeyMessage{hold.key, true, true});
  return messages;
}
