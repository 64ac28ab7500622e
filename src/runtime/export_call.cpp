// Export calls' scalars, read from and pushed onto the stacks in place.
#include "runtime/export_call.h"

#include "luajit/stack_numbers.h"

namespace {

// The type is written even when the answer is false, so a scalar counts only after true. Nil is
// stored as 0, a boolean as 0 or 1.
bool ReadScalar(lua_State* L, int position, ScalarValue& scalar) {
  scalar.type = StackType(L, position);
  switch (scalar.type) {
    case LUA_TNUMBER: scalar.value = StackNumber(L, position); return true;
    case LUA_TNIL: scalar.value = 0; return true;
    case LUA_TBOOLEAN: scalar.value = lua_toboolean(L, position); return true;
    default: return false;
  }
}

}  // namespace

const char* CheckCallName(lua_State* L, int position, std::size_t& length) {
  const char* name = StackString(L, position, length);
  // Falls back to the checked read, which converts a number or raises the argument error, so null
  // is never returned.
  return name != nullptr ? name : luaL_checklstring(L, position, &length);
}

int ValuesFrom(lua_State* L, int first) {
  // With first 3 and top 5 this gives 3; a first beyond top + 1 would go negative.
  int count = StackTop(L) - first + 1;
  return count > 0 ? count : 0;
}

bool ReadScalarArguments(lua_State* L, ExportCall& call) {
  if (call.count > ExportCall::kMaxScalarArguments) return false;
  for (int i = 0; i < call.count; ++i) {
    // A false here may leave earlier scalars overwritten, but the stack is untouched.
    if (!ReadScalar(L, call.first + i, call.scalars[i])) return false;
  }
  return true;
}

bool KeepScalarResults(lua_State* L, int first, ExportCall& call, int dropTo) {
  int count = StackTop(L) - first + 1;
  if (count > ExportCall::kMaxPlainResults) return false;
  for (int i = 0; i < count; ++i) {
    if (!ReadScalar(L, first + i, call.plainResults[i])) return false;
  }
  // Set only once every value is read, and before the drop removes them; no results give 0, not
  // the -1 of an unset count.
  call.plainCount = count;
  StackDropTo(L, dropTo);
  return true;
}

void PushScalars(lua_State* L, const ScalarValue* scalars, int count) {
  for (int i = 0; i < count; ++i) {
    switch (scalars[i].type) {
      case LUA_TNUMBER: PushNumber(L, scalars[i].value); break;
      case LUA_TBOOLEAN: lua_pushboolean(L, scalars[i].value != 0); break;
      default: lua_pushnil(L); break;
    }
  }
}

int PushDirectCall(lua_State* L, int callsRef, const ExportCall& call) {
  // Taken before the pushes, so that the caller can find the results above it.
  int base = StackTop(L);
  PushRegistryTableAndSlot(L, callsRef, call.slot);
  PushScalars(L, call.scalars, call.count);
  return base;
}
