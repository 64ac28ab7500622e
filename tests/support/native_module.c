/* A native Lua module built the way such modules usually are on Linux:
   compiled against the interpreter's headers and not linked to it, so its
   calls into the interpreter are resolved when require loads it. */
#include <lauxlib.h>
#include <lua.h>

static int greeting_add(lua_State *L) {
  lua_Number a = luaL_checknumber(L, 1);
  lua_Number b = luaL_checknumber(L, 2);
  lua_pushnumber(L, a + b);
  return 1;
}

static int greeting_hello(lua_State *L) {
  const char *name = luaL_optstring(L, 1, "world");
  lua_pushfstring(L, "hello, %s", name);
  return 1;
}

static const luaL_Reg greeting_functions[] = {
  {"add", greeting_add},
  {"hello", greeting_hello},
  {NULL, NULL}
};

int luaopen_greeting(lua_State *L) {
  lua_newtable(L);
  luaL_register(L, NULL, greeting_functions);
  return 1;
}
