// The Lua module misc: key queries, game and library versions, VK_ globals.
#pragma once

#include <lua.hpp>

// The game build as a number, recomputed by every opening of the module.
extern double GameVersionNumber;

// Maps the host's enumerated game version to the build number scripts see.
double GameVersionFromHost(int version);

int OpenMisc(lua_State* L);
