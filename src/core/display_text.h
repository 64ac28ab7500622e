// Texts that come from outside, such as file names and error messages, made
// fit to be drawn on one line of the game's screen.
#pragma once

#include <cstddef>
#include <string>

namespace display_text {

// Control characters written as escapes, so that a text stays on one line:
// "\n", "\r" and "\t" by name, the others as "\x1b". Everything else, bytes
// that are not UTF-8 included, is left as it is.
std::string EscapeControls(const std::string& text);

// The text cut to at most maxCharacters characters, its end replaced by "..."
// when it is longer. A character is a UTF-8 sequence, and a byte that starts
// none is a character of its own, so no sequence is cut in two.
std::string Clip(const std::string& text, std::size_t maxCharacters);

// The same, but the cut is made in the middle, so that the end of a name
// (".lua", a version number) stays: "a_very_lo...ersion_2.lua".
std::string ClipMiddle(const std::string& text, std::size_t maxCharacters);

// The escaped text, clipped.
std::string OneLine(const std::string& text, std::size_t maxCharacters);
// A file name made to fit: escaped, clipped in the middle.
std::string OneLineName(const std::string& name, std::size_t maxCharacters);

// The text with every occurrence of what replaced by with.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with);

}  // namespace display_text
