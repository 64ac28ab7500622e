// How a script file's bytes are encoded, as far as loading it cares: Lua reads
// UTF-8 (or bytecode), and a file that Notepad saved as "Unicode" is UTF-16,
// which the parser would only reject with a puzzling syntax error.
#pragma once

#include <string_view>

// True for UTF-16 text: a byte-order mark of either order, or zero bytes
// near the start of a file that is not LuaJIT bytecode (every character of
// the Latin alphabet has a zero byte in UTF-16; Lua source has none there).
bool IsUtf16Text(std::string_view bytes);
