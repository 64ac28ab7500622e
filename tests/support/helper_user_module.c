/* A native Lua module that imports a helper library of its own, found only
   where the module lies. */
#include <lauxlib.h>
#include <lua.h>

__declspec(dllimport) int helper_twice(int value);

static int helper_user_twice(lua_State *L) {
  lua_pushinteger(L, helper_twice((int)luaL_checkinteger(L, 1)));
  return 1;
}

__declspec(dllexport) int luaopen_helper_user(lua_State *L) {
  lua_newtable(L);
  lua_pushcfunction(L, helper_user_twice);
  lua_setfield(L, -2, "twice");
  return 1;
}
