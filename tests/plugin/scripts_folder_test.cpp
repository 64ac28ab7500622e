// The scripts folder as the platform lists it: which names are scripts, and
// the order in which they load (the listing's) and tick (the registry's).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "fifo_watchdog.h"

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

// A FIFO among the scripts, there at start or made while reload on change
// watches, is one ERROR naming it and never blocks the loader; the files
// read beside it keep what the file loader gave them: a byte-order mark and a
// "#!" line are skipped, and messages say "file:line:".
TEST(ScriptsFolder, ScriptThatIsNoRegularFileIsOneErrorAndNeverBlocks) {
  if (WindowsBuild()) GTEST_SKIP() << "Windows has no FIFOs in folders";
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"reload_on_change": true})");
  game.Write("Tarvik/Natives.json", "{}");
  game.Script("a_marked.lua", "\xEF\xBB\xBF#!/usr/bin/env luajit\nprint('marked ran') return {}");
  game.Script("b_faulty.lua", "return {\n  OnLoad = function() error('faulty load') end }");
  // Makes the second FIFO between the looks of frames 0 and 5.
  game.Script("c_maker.lua", R"(
local frame = 0
return { OnTick = function()
  frame = frame + 1
  if frame == 2 then assert(os.execute('mkfifo ./Tarvik/Scripts/late.lua') == 0) print('late FIFO made') end
  if frame == 12 then print('maker frame 12') end
end })");
  const std::string early = game.Path() + "/Tarvik/Scripts/early.lua";
  const std::string late = game.Path() + "/Tarvik/Scripts/late.lua";
  ASSERT_EQ(mkfifo(early.c_str(), 0644), 0);

  RunResult run;
  {
    FifoWatchdog earlyWatchdog(early, std::chrono::seconds(20));
    FifoWatchdog lateWatchdog(late, std::chrono::seconds(20));
    auto start = std::chrono::steady_clock::now();
    run = game.Run({"--frames", "14", "--frame-ms", "100"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "nothing blocks";
  }
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* name : {"early.lua", "late.lua"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run.Count(PluginPath("Scripts/") + name + " is a FIFO, not a regular file: it is not read"), 1)
        << run.output;
  }
  int made = run.Find("late FIFO made");
  ASSERT_GE(made, 0) << run.output;
  EXPECT_GT(run.Find("late.lua is a FIFO"), made);
  EXPECT_GE(run.Find("maker frame 12"), 0) << "the frames go on: " << run.output;
  EXPECT_GE(run.Find("marked ran"), 0) << run.output;
  EXPECT_GE(run.Find(PluginPath("Scripts/b_faulty.lua") + ":2: faulty load"), 0) << run.output;
  EXPECT_EQ(run.Count("ERROR"), 3) << run.output;
}

}  // namespace
