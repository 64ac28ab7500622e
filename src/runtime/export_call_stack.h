// Export calls' scalars, read from and pushed onto the stacks in place. Inline,
// for the two ends of the call path only (the module tarvik and the script
// that is called): every tarvik.call runs each of them, and a call of its
// own would cost about as much as what it does.
#pragma once

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "luajit/scalars_in_place.h"
#include "luajit/stack_numbers.h"
#include "runtime/export_call.h"

// The string at position, read as luaL_checklstring reads it.
inline const char* CheckCallName(lua_State* L, int position, std::size_t& length) {
  const char* name = StackString(L, position, length);
  return name != nullptr ? name : luaL_checklstring(L, position, &length);
}

// How many values lie from first to the top, 0 when none.
inline int ValuesFrom(lua_State* L, int first) {
  int count = StackTop(L) - first + 1;
  return count > 0 ? count : 0;
}

// Reads the call's arguments (count of them from first on, in L, the
// caller's state) as scalars; false when there are more than
// kMaxScalarArguments or one of them is not a scalar.
inline bool ReadScalarArguments(lua_State* L, ExportCall& call) {
  if (call.count > ExportCall::kMaxScalarArguments) return false;
  return ReadScalarSlots(L, call.first, call.count, call.scalars);
}

// Keeps the values from first to the top as the call's plain results and
// then drops the stack to dropTo values; false, dropping nothing, when there
// are more than kMaxPlainResults or one of them is not a scalar.
inline bool KeepScalarResults(lua_State* L, int first, ExportCall& call, int dropTo) {
  int count = StackTop(L) - first + 1;
  if (count > ExportCall::kMaxPlainResults) return false;
  if (!ReadScalarSlots(L, first, count, call.plainResults)) return false;
  call.plainCount = count;
  StackDropTo(L, dropTo);
  return true;
}

// Pushes them; the stack has room for them (it allocates nothing then).
inline void PushScalars(lua_State* L, const std::uint64_t* scalars, int count) {
  PushScalarSlots(L, scalars, count);
}

// Pushes the callee's table of calls (at its address, or the registry's
// ref), the export in the call's slot of it and the scalar arguments;
// returns the top before them. The stack has room for them (it allocates
// nothing then).
inline int PushDirectCall(lua_State* L, const ScriptTasks& tasks, const ExportCall& call) {
  int base = StackTop(L);
  PushTableAndSlot(L, tasks.callsTable, tasks.callsRef, call.slot);
  PushScalars(L, call.scalars, call.count);
  return base;
}
