// What the bridge reads from LuaJIT's own structures, taken from the headers
// of the LuaJIT it is built with: where a full userdata keeps its metatable
// and size, and whether the state's compiler and FFI are on.
#pragma once

#ifdef __cplusplus
#include <lua.hpp>
extern "C" {
#else
#include <lua.h>
#endif
// Where a full userdata's header fields lie, in bytes from the payload
// (negative: the header precedes it), and the width of a metatable reference.
typedef struct UserdataLayout {
  int metatableOffset;
  int metatableBytes;
  int lengthOffset;  // a 32-bit payload size
} UserdataLayout;
UserdataLayout GetUserdataLayout(void);

// 1 when the state's JIT compiler is on.
int JitCompilerOn(lua_State* L);
// 1 when the state's FFI has been opened (its C type state exists), which
// must happen only once per state.
int FfiOpened(lua_State* L);
#ifdef __cplusplus
}
#endif
