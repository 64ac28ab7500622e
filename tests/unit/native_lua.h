// A Lua state with the module native open, as a script gets it, and test
// natives in the process-wide database, for the native bridge's unit tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <lua.hpp>

#include "natives/native_db.h"

class NativeLua {
 public:
  NativeLua();
  ~NativeLua();
  NativeLua(const NativeLua&) = delete;
  NativeLua& operator=(const NativeLua&) = delete;

  // Runs the chunk; its results as tostring texts joined by ", ", or
  // "error: " and the message when it raises one.
  std::string Eval(const std::string& code);
  lua_State* State() const { return L; }

 private:
  lua_State* L;
};

// Adds (or replaces) a record: types are database type strings, "" makes the
// native variadic from there on.
NativeMethod& AddNative(const std::string& space, const std::string& name, std::uint64_t hash,
                        const std::string& returns, std::initializer_list<const char*> params);

// The slots of the calls the host recorded since the last ClearCalls.
std::vector<std::vector<std::uint64_t>> CallSlots();
std::vector<std::uint64_t> CallHashes();
