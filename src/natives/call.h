// Turning a script's call of a native into one host call: one 64-bit slot per
// declared parameter, converted by the declared types, and the result slot
// turned back into at most one Lua value.
#pragma once

#include <lua.hpp>

#include "natives/native_db.h"
#include "natives/native_object.h"

// How argument errors number the arguments and name the call. Without one
// (native.call) they are the library's: stack positions, and the name Lua
// finds for the caller. With one (a native's own function, whose arguments
// start at 2) the call is named by the native's name, and the argument at
// stack position p is the script's argument p - 1 when the value at 1 is the
// namespace proxy (NS:NAME(...)), else p (NS.NAME(...)). The test is made only
// when an error is raised.
struct ArgumentNaming {
  int proxy;  // stack or upvalue index of the native's namespace proxy
  const NativeMethod* method;
};

// Starts the call and pushes the arguments, which run from stack position
// first to the top. A call that needs more slots than the host takes is
// refused before it starts.
void PushArguments(lua_State* L, const NativeMethod& method, int first, const ArgumentNaming* naming,
                   const ObjectContext& context);
// PushArguments (or its common call for natives that take handles), then the
// native runs and its result is pushed; returns the number of results. Out
// of line: the way of every call but the common one of numbers only.
int CallWithAnyArguments(lua_State* L, const NativeMethod& method, int first, const ArgumentNaming* naming,
                         ObjectContext context);
// Raises the library's type error naming the parameter's declared type.
void RaiseArgumentType(lua_State* L, const NativeParam* param, int position, const ArgumentNaming* naming = nullptr);
// Raises a Lua error naming the native when its record cannot be called
// (a failed load left it without a hash).
void CheckCallable(lua_State* L, const NativeMethod& method, const char* space, const char* name);

// The names of a record, for messages; false when the database lacks it.
bool FindNativeNames(const NativeMethod* method, const char*& space, const char*& name);
