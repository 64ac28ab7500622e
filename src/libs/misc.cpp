// The Lua module misc. Key codes take their low 32 bits as an unsigned code,
// so negative or large values reach the key queries as codes out of range.
#include "libs/misc.h"

#include "core/host_api.h"
#include "core/key_states.h"
#include "libs/key_names.h"

double GameVersionNumber = 0;

namespace {

constexpr int kLibraryVersion = 16;

DWORD CheckKey(lua_State* L) { return static_cast<DWORD>(luaL_checkinteger(L, 1)); }

int misc_iskeydown(lua_State* L) {
  lua_pushboolean(L, IsKeyDown(CheckKey(L)));
  return 1;
}

int misc_iskeydownlong(lua_State* L) {
  lua_pushboolean(L, IsKeyDownLong(CheckKey(L)));
  return 1;
}

int misc_iskeyjustup(lua_State* L) {
  DWORD key = CheckKey(L);
  lua_pushboolean(L, IsKeyJustUp(key, lua_toboolean(L, 2) != 0));
  return 1;
}

int misc_resetkey(lua_State* L) {
  ResetKeyState(CheckKey(L));
  return 0;
}

int misc_gamever(lua_State* L) {
  lua_pushnumber(L, GameVersionNumber);
  return 1;
}

int misc_libver(lua_State* L) {
  lua_pushinteger(L, kLibraryVersion);
  return 1;
}

const luaL_Reg misc_functions[] = {
    {"iskeydown", misc_iskeydown},
    {"iskeydownlong", misc_iskeydownlong},
    {"iskeyjustup", misc_iskeyjustup},
    {"resetkey", misc_resetkey},
    {"gamever", misc_gamever},
    {"libver", misc_libver},
    {nullptr, nullptr},
};

}  // namespace

int OpenMisc(lua_State* L) {
  // Set raw: the global table's metatable, when the module opens, has no
  // __newindex to consult for each of the 172 names.
  for (int code = 0; code < 256; ++code) {
    if (KeyNames[code] == nullptr) continue;
    lua_pushstring(L, KeyNames[code]);
    lua_pushinteger(L, code);
    lua_rawset(L, LUA_GLOBALSINDEX);
  }
  GameVersionNumber = GameVersionFromHost(getGameVersion());
  lua_createtable(L, 0, 6);
  luaL_register(L, nullptr, misc_functions);
  return 1;
}
