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

// 1 when the value at the index is a full userdata that the FFI converts to
// the address of its own payload: not an io file (its FILE) nor a string
// buffer (its text).
int ConvertsToPayload(lua_State* L, int index);

// 1 when the state's JIT compiler is on.
int JitCompilerOn(lua_State* L);
// 1 when the state's FFI has been opened (its C type state exists), which
// must happen only once per state.
int FfiOpened(lua_State* L);

// How PushPlainFunctionField went.
enum { kFieldNotRead = -1, kFieldNoFunction = 0, kFieldPushed = 1 };
// Reads the field whose string key is in stack slot keyIndex raw from the
// table in stack slot tableIndex (both from 1), without an API call, and
// pushes it when it is a function (kFieldPushed); kFieldNoFunction when it is
// not, with nothing pushed. kFieldNotRead, with nothing pushed, when the table
// has a metatable (whose code a lookup may have to run), when a slot does not
// hold a table and a string, or when the stack has no room left: the caller
// then reads it through the API. Allocates nothing and raises nothing.
int PushPlainFunctionField(lua_State* L, int tableIndex, int keyIndex);

// 1 when a hook running in L may yield: L was entered through lua_resume
// and no C call lies between.
int CanYieldFromHook(lua_State* L);
// The state that L is a coroutine of (L itself for a main state).
lua_State* MainStateOf(lua_State* L);
#ifdef __cplusplus
}
#endif
