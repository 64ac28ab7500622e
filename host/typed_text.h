// Text typed at a frame (--type), as a US English keyboard sends it: each
// character as the key presses that make it, Shift around the shifted ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

struct TypedText {
  std::string text;
  std::uint64_t frame;
};

// The flag's text with its escapes read: \n is Enter, \t Tab, \\ a backslash.
// False for another escape or a backslash at the end.
bool UnescapeTypedText(const std::string& flag, std::string& text);
// The key messages of the text in order; false, naming it in error, for a
// character that the layout has no key for.
bool TypedKeyMessages(const std::string& text, std::vector<host::KeyMessage>& messages, std::string& error);
