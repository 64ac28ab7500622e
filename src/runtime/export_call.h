// One call of another script's export, as it passes from the caller's state
// to the callee's and back. Arguments and results that are only nil,
// booleans and numbers cross as they are, read and pushed in place on the
// two stacks, without a call of the interpreter's interface for each.
#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "runtime/script_tasks.h"

// How a call of another script's export ended.
enum class ExportOutcome { kReturned, kNoExport, kDisabled, kFailed, kPaused };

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
  // A nil, boolean or number crosses between states unpacked as the bits of
  // its stack slot, which hold no pointer and so mean the same in any state.
  std::uint64_t scalars[kMaxScalarArguments];
  std::uint64_t plainResults[kMaxPlainResults];
};
