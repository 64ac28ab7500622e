// What the debugger keeps in a script it debugs. While a client debugs a
// script, its callbacks run in a coroutine of their own, so that the
// debugger's line hook can park the script by yielding: the game's frames go
// on, the script gets no callbacks, its threads wait and its events are held
// until it is continued, where it stopped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <lua.hpp>

struct ScriptDebug {
  struct HeldEvent {
    std::string name;
    std::string values;
  };
  static constexpr std::size_t kMaxHeldEvents = 10000;

  // Callbacks run in a coroutine and the hook may park the script.
  bool debugged = false;
  // Parked by the debugger.
  bool paused = false;
  // The coroutine that yielded in the hook: the callback's or a thread's.
  lua_State* pausedIn = nullptr;
  // The callbacks' coroutine, kept in the registry.
  lua_State* callback = nullptr;
  int callbackRef = LUA_NOREF;
  // The callback that runs in it (OnLoad, OnTick), to name its frame.
  const char* callbackName = nullptr;
  // The callback's coroutine yielded in the hook and is resumed once the
  // script is continued, instead of a new OnTick.
  bool callbackParked = false;
  // The callback failed and the debugger paused it before the script is
  // disabled: its coroutine holds the error, and the failure follows once
  // the script is continued.
  bool pendingError = false;
  std::vector<HeldEvent> heldEvents;
  bool heldEventsOverflowed = false;
};

// How many scripts are debugged: at 0 a frame reads nothing of the above.
extern int DebuggedScripts;
class LuaScript;
// Told when a script object goes, before its state is closed.
extern void (*DebuggedScriptGone)(LuaScript* script);
// Asked when a debugged script's callback fails, its coroutine holding the
// error on top: true when the debugger parks the script there first.
extern bool (*DebuggedScriptFailed)(lua_State* L, lua_State* coroutine);
// Told what a debugged script prints, and its errors, with its state.
extern void (*DebuggedScriptOutput)(lua_State* L, const char* text, bool error);
