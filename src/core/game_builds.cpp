// The table of known game builds.
#include "core/game_builds.h"

namespace {

// Index = the host's enumerated version.
constexpr double kGameBuilds[] = {-1, 1207.6, 1207.69, 1207.73, 1207.77, 1207.8,
                                  1232.13, 1232.17, 1311.12, 1436.25, 1436.31};

}  // namespace

double GameVersionFromHost(int version) {
  constexpr int kKnown = static_cast<int>(sizeof kGameBuilds / sizeof kGameBuilds[0]);
  return version >= 1 && version < kKnown ? kGameBuilds[version] : -1;
}
