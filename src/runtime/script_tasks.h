// What a script does over time and with other scripts, beside its callbacks:
// its threads, the events it listens to and the functions it exports. The
// Lua side (coroutines, handler and export tables) lives in the script's
// registry; this is the C++ side that the frame loop and other scripts read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "runtime/script_keys.h"
#include "runtime/saved_data.h"
#include "runtime/script_threads.h"

struct ScriptTasks {
  ScriptThreads threads;
  // The thread being resumed, and its coroutine while it runs; the wait that
  // it asked for before yielding (negative: a plain yield).
  ScriptThreads::Id resuming = 0;
  lua_State* resumingState = nullptr;
  double waitMs = -1;
  // This frame's due threads, and the next of them to resume.
  std::vector<ScriptThreads::Id> due;
  std::size_t nextDue = 0;

  // Names of the events that have at least one handler, so that delivery
  // enters only the states that listen.
  std::set<std::string> eventNames;
  // Registry reference of the table name -> handlers, made at first use.
  int handlersRef = LUA_NOREF;
  // The table that an export call takes its functions from, made at the
  // first export in a registry slot taken with the state: at kStepSlot the
  // step that runs a call with strings or packed arguments, and from
  // kFirstExportSlot on the exported functions. Called, it packs the
  // results that follow it for the caller. A name keeps its
  // slot until a reload, also when its export is removed and set again.
  enum CallSlot { kNoExport = 0, kStepSlot = 1, kFirstExportSlot = 2 };
  int callsRef = LUA_NOREF;
  // The same table's address, so that a call reads no registry: the ref
  // keeps it for as long as the state lives.
  const void* callsTable = nullptr;
  // Set while the script is unloaded: it can then neither call nor be
  // called. Beside callsRef, which every call reads too.
  bool closing = false;
  struct Export {
    int slot;
    bool set;
  };
  // name -> its export, so that a call finds it without entering the state.
  std::map<std::string, Export, std::less<>> exports;
  int nextExportSlot = kFirstExportSlot;
  // The slot of the export name; kNoExport when it is not set.
  int ExportSlot(std::string_view name) const {
    auto found = exports.find(name);
    return found != exports.end() && found->second.set ? found->second.slot : kNoExport;
  }

  // The keys of tarvik.key, which the menu's Keys page lists and rebinds.
  ScriptKeys keys;
  // What is known of the script's data file.
  SavedDataStatus savedData;
};
