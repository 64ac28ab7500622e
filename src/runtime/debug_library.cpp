// debug.setupvalue without C functions. LuaJIT's lets a script replace the
// upvalues of any function; a C function of the plugin handed a value of the
// wrong kind there would read memory that is not what it expects.
// debug.sethook, which at process exit leaves the hang guard's hook in place.
#include "runtime/debug_library.h"

#include "runtime/hang_guard.h"

namespace {

// debug.setupvalue(f, n, value) -> name, or nothing: nothing for a C
// function, whose upvalues stay as they are, as in Lua 5.1.
int debug_setupvalue(lua_State* L) {
  luaL_checkany(L, 3);
  int upvalue = luaL_checkint(L, 2);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  if (lua_iscfunction(L, 1)) return 0;
  const char* name = lua_setupvalue(L, 1, upvalue);
  if (name == nullptr) return 0;
  lua_pushstring(L, name);
  return 1;
}

// debug.sethook(...): LuaJIT's own (its upvalue), except while the hang guard
// bounds a step with a hook of its own at process exit, where nothing else
// would keep the step from holding up the game's exit.
int debug_sethook(lua_State* L) {
  if (HangGuardHoldsHooks()) return 0;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 0);
  return 0;
}

}  // namespace

void LimitDebugLibrary(lua_State* L) {
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, debug_setupvalue);
    lua_setfield(L, -2, "setupvalue");
    lua_getfield(L, -1, "sethook");
    if (lua_isfunction(L, -1)) {
      lua_pushcclosure(L, debug_sethook, 1);
      lua_setfield(L, -2, "sethook");
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}
