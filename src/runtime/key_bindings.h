// The player's key bindings in Settings.json:
//   "keys": {"<script file>": {"<key name>": code}}
// Entries of scripts and keys that are not running are kept as they are; a
// mistyped entry is named in a WARNING and left alone.
#pragma once

#include <string>

#include "platform/win32.h"

// The codes a key may have: those the keyboard state records.
constexpr DWORD kFirstKeyCode = 1;
constexpr DWORD kLastKeyCode = 254;

// The code bound to the script's key, or fallback when there is none or the
// entry is mistyped (then with a WARNING).
DWORD StoredBinding(const std::string& file, const std::string& name, DWORD fallback);
// Stores the binding; false, with a WARNING, when a mistyped entry above it
// would have to be replaced.
bool StoreBinding(const std::string& file, const std::string& name, DWORD code);
// The code's VK_ name, or its number for a code without one ("key 0x16").
std::string KeyCodeName(DWORD code);
