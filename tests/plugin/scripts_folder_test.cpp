// The scripts folder as the platform lists it: which names are scripts, and
// the order in which they load (the listing's) and tick (the registry's).
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

// A script that reports its loading and its first tick under its own name.
std::string Reporting(const std::string& name) {
  return "print('load " + name + "') local ticked = false\n"
         "return { OnTick = function() if not ticked then ticked = true print('tick " + name + "') end end }";
}

TEST(ScriptsFolder, OnlyNamesEndingInLuaAreScriptsInAnyLetterCase) {
  GameFolder game;
  // On Windows "*.lua" also matches x.luac and x.lua.bak through their 8.3 names.
  for (const char* name : {"a.lua", "FOO.LUA", "Mixed.Lua", "x.luac", "x.lua.bak", "notes.txt", "lua"}) {
    game.Script(name, Reporting(name));
  }
  RunResult run = game.Run({"--frames", "1"});
  for (const char* name : {"a.lua", "FOO.LUA", "Mixed.Lua"}) {
    EXPECT_EQ(run.Count(std::string("load ") + name), 1) << name << "\n" << run.output;
    EXPECT_GE(run.Find(PluginPath("Scripts/") + name + " loaded"), 0) << name;
  }
  for (const char* name : {"x.luac", "x.lua.bak", "notes.txt"}) {
    EXPECT_EQ(run.Find(name), -1) << name << "\n" << run.output;
  }
}

TEST(ScriptsFolder, ScriptsLoadInNtfsOrderAndTickInByteOrder) {
  GameFolder game;
  const char* names[] = {"b.lua", "_c.lua", "C.LUA", "A.lua"};
  for (const char* name : names) game.Script(name, Reporting(name));
  RunResult run = game.Run({"--frames", "1"});
  // NTFS compares names in upper case: '_' sorts after the letters. Wine
  // lists a Linux folder in the folder's own order, so only the Linux
  // build's listing can be checked against NTFS's.
  if (!WindowsBuild()) {
    int previous = -1;
    for (const char* name : {"A.lua", "b.lua", "C.LUA", "_c.lua"}) {
      int at = run.Find(std::string("load ") + name);
      EXPECT_GT(at, previous) << name << "\n" << run.output;
      previous = at;
    }
  }
  // The registry ticks by byte order, upper case first.
  int previous = -1;
  for (const char* name : {"A.lua", "C.LUA", "_c.lua", "b.lua"}) {
    int at = run.Find(std::string("tick ") + name);
    EXPECT_GT(at, previous) << name << "\n" << run.output;
    previous = at;
  }
}

}  // namespace
