// The Lua side of names that miss today's database or that the game cannot
// take: the WARNING for an old name, the refusal of a native added by a later
// game build, and the error of calling a name that names nothing, raised
// where the script calls, with its line.
#pragma once

#include <string_view>

#include <lua.hpp>

#include "natives/native_db.h"

// The native a name that the namespace lacks stands for (a hash name or an
// old name), or null; logs the old name's WARNING, once per state and name.
const NativeMethod* BindMissingName(lua_State* L, std::string_view space, std::string_view name);

// Pushes the refusal message for a native the running game's build lacks
// and returns true; false, with nothing pushed, when it may be called.
bool PushBuildRefusal(lua_State* L, std::string_view space, std::string_view name, const NativeMethod& method);
// A C function (upvalue 1: its message) that raises the refusal when called.
int RaiseRefusal(lua_State* L);

// Notes that a namespace value gave nil for the name, so that calling that
// nil explains what the name is not.
void NoteMissedName(lua_State* L, std::string_view space, std::string_view name);

// Pushes the message for (space, name) naming nothing, for native.call:
// "Unknown method", with the explanation after it when there is one.
void PushUnknownMethod(lua_State* L, std::string_view space, std::string_view name);

// Gives nil values of the state a __call that raises Lua's own error for
// calling nil, or for a nil that a namespace value gave, the explanation.
void OpenMissedNameErrors(lua_State* L);
