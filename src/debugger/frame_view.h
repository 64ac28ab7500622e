// Reading and changing what a paused script holds: the variables of its
// frames, its tables by reference, and expressions evaluated in a frame.
// Everything runs on the script thread while the script is parked, and code
// of the script that this runs (an expression, a __tostring) is watched by
// the hang guard like any step.
#pragma once

#include <string>
#include <vector>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "runtime/hang_guard.h"

// A local of the stopped frame, as the hook saw it before parking: after a
// yield the frame's position reads one instruction back, which would hide
// the local assigned last.
struct HookLocal {
  int slot;
  std::string name;
};

// What a variables reference stands for.
struct VariableScope {
  enum class Kind { kLocals, kUpvalues, kGlobals, kValue };
  Kind kind;
  lua_State* thread = nullptr;  // the parked coroutine (locals, upvalues)
  int level = 0;                // the frame's level in it
  int valueRef = LUA_NOREF;     // kValue: the value's key in the values table
};

class FrameInspector {
 public:
  // Before the first use and whenever the script goes on: every reference
  // handed out is forgotten.
  void Reset(lua_State* state, const GuardedStep* step);
  // Level 0's locals of the parked coroutine, noted by the hook.
  std::vector<HookLocal> hookLocals;
  lua_State* hookThread = nullptr;

  // A reference (from 1) for the scope.
  int AddScope(const VariableScope& scope);
  bool Has(int reference) const { return reference >= 1 && reference <= static_cast<int>(scopes.size()); }
  // The variables of a reference, from start, at most count.
  nlohmann::json Variables(int reference, int start, int count);
  bool SetVariable(int reference, const std::string& name, const std::string& expression, nlohmann::json& result,
                   std::string& error);
  // In the frame of thread at level (thread null: the script's globals).
  // With sideEffects false, assignments are refused.
  bool Evaluate(lua_State* thread, int level, const std::string& expression, bool sideEffects, nlohmann::json& result,
                std::string& error);

 private:
  struct Slot {
    enum class Kind { kLocal, kUpvalue };
    Kind kind;
    int index;
    std::string name;
  };
  // The named locals (or upvalues) of a frame, in order.
  std::vector<Slot> FrameSlots(lua_State* thread, int level, bool upvalues);
  // Pushes the slot's value on L.
  void PushSlot(lua_State* thread, int level, const Slot& slot);
  bool StoreSlot(lua_State* thread, int level, const Slot& slot);
  nlohmann::json Describe(const std::string& name, int index);
  // Runs the function on top of L with argCount arguments, protected and
  // guarded, keeping results; false with the error text.
  bool Call(int argCount, int results, std::string& error);
  bool Compile(const std::string& expression, bool statements, std::string& error);

  lua_State* L = nullptr;
  const GuardedStep* guard = nullptr;
  std::vector<VariableScope> scopes;
  int valuesRef = LUA_NOREF;
};
