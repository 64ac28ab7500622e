// Turning a script's call of a native into one host call: one 64-bit slot per
// declared parameter, converted by the declared types, and the result slot
// turned back into at most one Lua value.
#pragma once

#include <lua.hpp>

#include "natives/native_db.h"

// How argument errors number the arguments and name the call. Without one
// (native.call) they are the library's: stack positions, and the name Lua
// finds for the caller. With one, the argument at stack position p is the
// script's argument p - offset and the call is named by the native's name.
struct ArgumentNaming {
  int offset;
  const NativeMethod* method;
};

// Starts the call and pushes the arguments at stack positions 3 to argCount + 2.
// A call that needs more slots than the host takes is refused before it starts.
void PushArguments(lua_State* L, const NativeMethod& method, int argCount, const ArgumentNaming* naming = nullptr);
// Pushes the value at position for param (null past the declared list of a
// variadic native); returns how many parameters it consumed, 1 or 3.
int PushArgument(lua_State* L, const NativeParam* param, bool vectorSlot, int position,
                 const ArgumentNaming* naming = nullptr);
// Raises the library's type error naming the parameter's declared type.
void RaiseArgumentType(lua_State* L, const NativeParam* param, int position, const ArgumentNaming* naming = nullptr);
// Runs the native and pushes its result; returns the number of results.
int PushResult(lua_State* L, const NativeMethod& method);

// Raises a Lua error naming the native when its record cannot be called
// (a failed load left it without a hash).
void CheckCallable(lua_State* L, const NativeMethod& method, const char* space, const char* name);

// The names of a record, for messages; false when the database lacks it.
bool FindNativeNames(const NativeMethod* method, const char*& space, const char*& name);
