// The table of our LuaJIT's own functions, each kept in a slot of its own
// once found. One more function is one more slot, row and caller below.
#include "luajit/own_luajit.h"

namespace {

using AnyFunction = void (*)();

AnyFunction interruptFunction = nullptr;

struct OwnFunction {
  const char* name;
  AnyFunction* slot;
};

const OwnFunction kOwnFunctions[] = {
    {"luaJIT_interrupt", &interruptFunction},
};

bool allFound = false;

}  // namespace

bool FindOwnLuaJitFunctions(HMODULE library, std::string& missing) {
  allFound = false;
  for (const OwnFunction& function : kOwnFunctions) *function.slot = nullptr;
  for (const OwnFunction& function : kOwnFunctions) {
    // Through the generic function pointer, as GetProcAddress's type differs per platform.
    auto found = reinterpret_cast<AnyFunction>(GetProcAddress(library, function.name));
    if (found == nullptr) {
      missing = function.name;
      for (const OwnFunction& each : kOwnFunctions) *each.slot = nullptr;
      return false;
    }
    *function.slot = found;
  }
  allFound = true;
  return true;
}

bool OwnLuaJitFunctionsFound() { return allFound; }

void RequestLuaJitInterrupt(lua_State* L, LuaJitInterruptHandler handler) {
  using Interrupt = void (*)(lua_State*, LuaJitInterruptHandler);
  if (interruptFunction != nullptr) reinterpret_cast<Interrupt>(interruptFunction)(L, handler);
}
