// The Lua __index that reads vector components through the FFI, installed in
// a state's object metatable when the state first reads one with the JIT on.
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
};

// Sets the metatable's __index to the Lua function, which passes what it does
// not read itself on to the C __index at cIndex; wraps jit.off so that the
// hint goes off with the compiler. On success pushes the hint table and
// returns 1; else changes nothing and returns 0.
int InstallVectorIndex(lua_State* L, int metatable, int cIndex, int originals);
// Sets the hint to whether the compiler is on now.
void RefreshVectorIndexHint(lua_State* L, int hint);
