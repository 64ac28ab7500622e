// The runner's screen dump: one text line per drawing call of the menu natives.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

// "<frame> text <x> <y> <scale> <r> <g> <b> <a> <string>", "<frame> rect <cx>
// <cy> <w> <h> <r> <g> <b> <a>", "<frame> notify <ms> <string>" or "<frame>
// sound <name> <set>", without the line end; floats with four decimals. A line
// break or backslash inside a string is written as \n, \r or \\, so that a
// call stays one line.
std::string ScreenDumpLine(std::uint64_t frame, const host::Drawing& drawing);
