// What a dead key's accent makes of the key typed after it, as Windows
// composes it: the accented letter where there is one ("^" then "e" is "ê"),
// the accent alone before a space, else the accent and the character.
#pragma once

#include <string>

// accent: the spacing character the layout gives for the dead key;
// typed: the next key's characters, UTF-8.
std::string ComposeDeadKey(char32_t accent, const std::string& typed);
