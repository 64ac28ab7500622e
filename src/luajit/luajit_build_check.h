// Start-up's check that the LuaJIT library in the process is the build the
// plugin was made with. The plugin reads some of LuaJIT's own structures with
// that build's layout, so any other library in its place (another mod's
// lua51.dll, even one built from the same sources) would corrupt memory
// without a sign; such a library is refused before any state is made.
#pragma once

#include <string>

struct LuaJitBuildCheck {
  std::string file;     // the library's file as the system names it
  std::string problem;  // why it is not the plugin's own; empty when it is
};

// The marker that the plugin's own LuaJIT exports: its version and its build's identity.
const char* ExpectedLuaJitBuild();

// Why a library whose marker reads `found` (null: it exports none) is not
// the build whose marker is `expected`; empty when it is that build.
std::string LuaJitBuildProblem(const char* found, const char* expected);

// Finds the LuaJIT library that the plugin's imports were bound to and asks
// it for its marker; when it is the plugin's own, finds its own functions
// too (luajit/own_luajit.h). Calls no Lua function.
LuaJitBuildCheck CheckLuaJitBuild();
