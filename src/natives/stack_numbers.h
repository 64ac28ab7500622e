// Reading a C function's leading number arguments straight from LuaJIT's
// stack, in one call, instead of asking the API twice per argument.
#pragma once

#include <lua.hpp>

extern "C" {
// Copies the values at stack positions first, first + 1, ... (at most count,
// and no further than the top) into numbers while they are numbers; returns
// how many it copied. Strings that look like numbers are not numbers here.
int LeadingNumbers(lua_State* L, int first, int count, double* numbers);
}
