// Which lines of a Lua source hold code, for placing breakpoints: a
// breakpoint on a blank line or a comment moves to the next line that has code.
#pragma once

#include <set>
#include <string>

// The lines (from 1) that compiled code starts on, read from a compile of
// the text in a scratch state; empty when the text does not compile.
std::set<int> LinesWithCode(const std::string& source);
