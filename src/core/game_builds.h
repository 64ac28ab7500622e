// The game builds the plugin knows, by the host's enumerated game version:
// what scripts see as misc.gamever and what natives added by later builds
// are checked against.
#pragma once

// Maps the host's enumerated game version to its build number (1436.31);
// -1 for a version the plugin does not know (a newer game, or none).
double GameVersionFromHost(int version);
