// Turning a script's call of a native into one host call: one 64-bit slot per
// declared parameter, converted by the declared types, and the result slot
// turned back into at most one Lua value.
#pragma once

#include <lua.hpp>

#include "natives/native_db.h"

// Starts the call and pushes the arguments at stack positions 3 to argCount + 2.
void PushArguments(lua_State* L, const NativeMethod& method, int argCount);
// Pushes the value at position for param (null past the declared list of a
// variadic native); returns how many parameters it consumed, 1 or 3.
int PushArgument(lua_State* L, const NativeParam* param, bool vectorSlot, int position);
// Raises the library's type error naming the parameter's declared type.
void RaiseArgumentType(lua_State* L, const NativeParam* param, int position);
// Runs the native and pushes its result; returns the number of results.
int PushResult(lua_State* L, const NativeMethod& method);

// Raises a Lua error naming the native when its record cannot be called
// (a failed load left it without a hash).
void CheckCallable(lua_State* L, const NativeMethod& method, const char* space, const char* name);
