// The script registry and the operations that the folder scan and the menu
// perform on it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "runtime/lua_script.h"

// Script file name (ordered byte-wise, case-sensitive) -> its script; owns them.
using ScriptRegistry = std::map<std::string, LuaScript*>;
extern ScriptRegistry Scripts;
// How long all OnTick calls of a frame took, over the last frames.
extern TickTimes ScriptFrameTimes;

// Registers every new *.lua file of the scripts folder, loading it when
// autorun is on. False when the listing could not be started.
bool TarvikScanScripts();
// The script of this file name, compared as the platform compares file
// names; null when there is none.
LuaScript* FindScript(std::string_view fileName);
void ReloadAllScripts();
void SetAllScriptsEnabled(bool wanted);
void UnloadAllScripts();
void UnloadScript(LuaScript* script);
