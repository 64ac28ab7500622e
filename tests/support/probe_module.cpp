// tarvik_probe: a native Lua module that scripts load with require from
// Tarvik/Libs/C/ (a DLL against lua51.dll on Windows). Its raise_holding
// raises a Lua error while it holds C++ objects with destructors, as the
// plugin's own functions do (print builds its line in a std::string), so a
// test can see that LuaJIT's error unwinding runs those destructors. Its
// memory_in_use tells what the C heap holds, for tests that check that
// memory stays flat.
#include <lua.hpp>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include "heap_in_use.h"
#endif

namespace {

// The C heap in use, the blocks it maps by themselves (large ones) included:
// on Windows the busy blocks of every heap of the process (the C runtime's
// malloc, and so the plugin's C++ objects, among them).
std::size_t HeapBytes() {
#if defined(_WIN32)
  HANDLE heaps[256];
  DWORD count = GetProcessHeaps(256, heaps);
  if (count > 256) count = 256;
  std::size_t busy = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
#elif defined(TARVIK_ASAN)
  return HeapInUse();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace

#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

int destroyed = 0;

struct CountsItsDestruction {
  ~CountsItsDestruction() { ++destroyed; }
};

// (text) -> never returns: raises an error naming text, holding a counted
// object and a string too long for the small-string buffer.
int RaiseHolding(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);
  CountsItsDestruction counted;
  std::string held = std::string("held across the error: ") + text;
  return luaL_error(L, "%s", held.c_str());
}

// () -> how many counted objects were destroyed.
int Destroyed(lua_State* L) {
  lua_pushinteger(L, destroyed);
  return 1;
}

// () -> the bytes of the C heap in use.
int MemoryInUse(lua_State* L) {
  lua_pushnumber(L, static_cast<lua_Number>(HeapBytes()));
  return 1;
}

int Sum(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
  return 1;
}

const luaL_Reg kProbeFunctions[] = {
    {"raise_holding", RaiseHolding},
    {"destroyed", Destroyed},
    {"sum", Sum},
    {"memory_in_use", MemoryInUse},
    {nullptr, nullptr},
};

}  // namespace

PROBE_EXPORT int luaopen_tarvik_probe(lua_State* L) {
  luaL_register(L, "tarvik_probe", kProbeFunctions);
  return 1;
}
