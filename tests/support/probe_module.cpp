// tarvik_probe: a native Lua module that scripts load with require from
// Tarvik/Libs/C/ (a DLL against lua51.dll on Windows). Its raise_holding
// raises a Lua error while it holds C++ objects with destructors, as the
// plugin's own functions do (print builds its line in a std::string), so a
// test can see that LuaJIT's error unwinding runs those destructors.
#include <lua.hpp>

#include <string>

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

int Sum(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
  return 1;
}

const luaL_Reg kProbeFunctions[] = {
    {"raise_holding", RaiseHolding},
    {"destroyed", Destroyed},
    {"sum", Sum},
    {nullptr, nullptr},
};

}  // namespace

PROBE_EXPORT int luaopen_tarvik_probe(lua_State* L) {
  luaL_register(L, "tarvik_probe", kProbeFunctions);
  return 1;
}
