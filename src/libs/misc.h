// The Lua module misc: key queries, game and library versions, VK_ globals.
#pragma once

#include <lua.hpp>

#include "core/game_builds.h"

// The game build as a number, recomputed by every opening of the module.
extern double GameVersionNumber;

int OpenMisc(lua_State* L);
