// The texts of a screenshot as code points: a text the plugin drew may hold
// bytes that are not UTF-8 (a script's file name, for one), and those are
// drawn as the replacement character U+FFFD, as a text renderer shows them.
#pragma once

#include <string>
#include <vector>

constexpr int kReplacementCharacter = 0xFFFD;

// The code points of the text; each byte that is not part of a well-formed
// UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF
// included) stands for one replacement character.
std::vector<int> ScreenCodePoints(const std::string& text);

// The text as well-formed UTF-8, with those bytes replaced.
std::string ScreenUtf8(const std::string& text);
