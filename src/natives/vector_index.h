// The Lua __index that reads vector components through the FFI, installed in
// a state's object metatable when the state first reads one with the compiler
// on, and held there while the compiler stays on.
#pragma once

#include <lua.hpp>

// Entries of the state's table of original functions, kept when the module
// opens, before a script can replace the globals.
enum OriginalEntry {
  kOriginalFind = 1,
  kOriginalTostring,
  kOriginalType,
  kOriginalByte,
  kOriginalGetmetatable,
  kOriginalRawget,
  kOriginalDebugGetmetatable,  // nil in a state without the debug library
};

// Makes the Lua __index, which passes what it does not read itself on to the
// C __index at cIndex, and sets it as the metatable's; wraps jit.off, which
// then puts the C __index back. On success pushes the Lua __index and returns
// 1; else changes nothing and returns 0.
int InstallVectorIndex(lua_State* L, int metatable, int cIndex, int originals);
// Sets the Lua __index at index as the metatable's again.
void UseLuaIndex(lua_State* L, int metatable, int index);
