// What the bridge reads from LuaJIT's own structures, taken from the headers
// of the LuaJIT it is built with: where a full userdata keeps its metatable
// and size, and whether the state's compiler and FFI are on.
#pragma once

#include <lua.h>

#ifdef __cplusplus
extern "C" {
#endif
// Where a full userdata's header fields lie, in bytes from the payload
// (negative: the header precedes it), and the width of a metatable reference.
typedef struct UserdataLayout {
  int metatableOffset;
  int metatableBytes;
  int lengthOffset;  // a 32-bit payload size
} UserdataLayout;
UserdataLayout GetUserdataLayout(void);

// lua_newuserdata with the metatable at a stack or upvalue index (not a
// pseudo-index) set in the same step; NULL, with nothing pushed, when no
// table is there.
void* NewUserdataWithMetatable(lua_State* L, size_t size, int metatable);

// Pushes the full userdata that the table at a stack or upvalue index holds
// at a number key, and returns its payload; NULL, with nothing pushed, when
// the key holds anything else. A raw read, as lua_rawget; keys beyond 32 bits
// are found without the generic key dispatch.
void* PushNumberKeyedUserdata(lua_State* L, int table, lua_Number key);

// 1 when the state's JIT compiler is on.
int JitCompilerOn(lua_State* L);
// 1 when the state's FFI has been opened (its C type state exists), which
// must happen only once per state.
int FfiOpened(lua_State* L);
#ifdef __cplusplus
}
#endif
