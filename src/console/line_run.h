// Running one console entry inside a state: "=expr" and an entry that reads
// as an expression show their values (it is tried as "return <entry>"
// first, as the standalone interpreter does); an entry that ends before
// its chunk does (a syntax error at <eof>) asks for more lines.
#pragma once

#include <string>

#include <lua.hpp>

#include "console/value_text.h"

struct LineRun {
  std::string code;
  // Set when the chunk is unfinished: nothing ran.
  bool incomplete = false;
  // What the entry returned; empty when it returned nothing.
  ValueText results;
};

// The chunk's name in messages: "console:1: ...".
constexpr const char kConsoleChunkName[] = "=console";

// A console step (LuaScript::ConsoleWork) over a LineRun: compiles and runs
// the entry, raising its error, and writes its results.
int RunLineInState(lua_State* L, void* run);
