// One call of another script's export, as it passes from the caller's state
// to the callee's and back. Arguments and results that are only nil,
// booleans and numbers cross as they are, read and pushed in place on the
// two stacks, without a call of the interpreter's interface for each.
#pragma once

#include <cstddef>
#include <string>

#include <lua.hpp>

#include "runtime/script_tasks.h"

// A nil, boolean or number, as it crosses between states unpacked.
struct ScalarValue {
  int type;
  double value;
};

// How a call of another script's export ended.
enum class ExportOutcome { kReturned, kNoExport, kDisabled, kFailed };

// One call of an export: the function, its arguments, and what came back.
// Up to kMaxScalarArguments arguments that are all nil, booleans or numbers
// come as scalars; other arguments that are all nil, booleans, numbers or
// strings are read from the caller's stack as they are; others come packed.
// Up to kMaxPlainResults results that are nil, booleans or numbers come back
// as scalars (plainCount >= 0), others packed.
struct ExportCall {
  static constexpr int kMaxScalarArguments = 8;
  static constexpr int kMaxPlainResults = 8;
  const char* name = nullptr;
  // The export's slot in the callee's table of calls; kNoExport: it has none.
  int slot = ScriptTasks::kNoExport;
  lua_State* from = nullptr;  // the caller's state, for plain arguments
  int first = 0;
  int count = 0;
  // Set when the arguments are count scalars.
  bool scalarArguments = false;
  const std::string* packedArguments = nullptr;
  std::string* packedResults = nullptr;
  std::string* error = nullptr;  // the message of a failed call
  int plainCount = -1;
  // Only the first count and plainCount are set: a call is made for every
  // tarvik.call, and clearing them all would cost more than the rest of it.
  ScalarValue scalars[kMaxScalarArguments];
  ScalarValue plainResults[kMaxPlainResults];
};

// The string at position, read as luaL_checklstring reads it.
const char* CheckCallName(lua_State* L, int position, std::size_t& length);
// How many values lie from first to the top, 0 when none.
int ValuesFrom(lua_State* L, int first);
// Reads the call's arguments (count of them from first on, in L, the
// caller's state) as scalars; false when there are more than
// kMaxScalarArguments or one of them is not a scalar.
bool ReadScalarArguments(lua_State* L, ExportCall& call);
// Keeps the values from first to the top as the call's plain results and
// then drops the stack to dropTo values; false, dropping nothing, when there
// are more than kMaxPlainResults or one of them is not a scalar.
bool KeepScalarResults(lua_State* L, int first, ExportCall& call, int dropTo);
// Pushes them; the stack has room for them (it allocates nothing then).
void PushScalars(lua_State* L, const ScalarValue* scalars, int count);
// Pushes the callee's table of calls (the registry's ref), the export in
// the call's slot of it and the scalar arguments; returns the top before
// them. The stack has room for them (it allocates nothing then).
int PushDirectCall(lua_State* L, int callsRef, const ExportCall& call);
