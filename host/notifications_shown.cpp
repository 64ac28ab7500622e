// Which posted notifications a picture of a frame shows, for both renderers
// of the runner's pictures.
#include "host/screenshot.h"

std::vector<std::string> NotificationsShownAt(const std::vector<TimedNotification>& posted, std::uint64_t frame,
                                              DWORD frameMs) {
  std::vector<std::string> shown;
  for (auto it = posted.rbegin(); it != posted.rend(); ++it) {
    if (it->frame > frame || it->posted.ms <= 0) continue;
    std::uint64_t age = (frame - it->frame) * frameMs;
    if (age < static_cast<std::uint64_t>(it->posted.ms)) shown.push_back(it->posted.text);
  }
  return shown;
}
