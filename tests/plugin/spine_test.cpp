// The whole plugin in the substitute host: folders, script loading and
// ticking order, contained errors, OnStop at shutdown, the settings file and
// the last record.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

const char kTickingScript[] = R"(
local name = ...
local ticks = 0
return {
  OnLoad = function() print("%s load") end,
  OnTick = function() ticks = ticks + 1; print("%s tick " .. ticks) end,
  OnStop = function() print("%s stop after " .. ticks) end,
})";

std::string Ticking(const std::string& name) {
  std::string code = kTickingScript;
  for (size_t at; (at = code.find("%s")) != std::string::npos;) code.replace(at, 2, name);
  return code;
}

// Start-up reads auto_updates and script_time_limit_ms, which store their defaults.
const char kBuiltInSettingsFile[] =
    "{\n    \"auto_updates\": false,\n    \"autorun\": true,\n    \"console_hotkey\": 192,\n    \"debugger\": false,\n    \"debugger_port\": 4711,\n    \"menu_hotkey\": 118,\n    \"menu_position\": 0,\n"
    "    \"notify_script_errors\": true,\n    \"reload_on_change\": false,\n"
    "    \"script_time_limit_ms\": 5000\n}\n";

TEST(Spine, FreshGameFolderRunsScriptsInNameOrder) {
  GameFolder game;
  game.Script("b.lua", Ticking("b"));
  game.Script("A.lua", Ticking("A"));
  game.Script("fails.lua", R"(
    return {
      OnTick = function() error("tick failed") end,
      OnStop = function() print("fails stop") end,
    })");

  RunResult run = game.Run({"--frames", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  for (const char* folder : {"Tarvik", "Tarvik/Scripts", "Tarvik/Libs", "Tarvik/Libs/C"}) {
    EXPECT_TRUE(game.IsFolder(folder)) << folder;
  }
  // Scripts load in the order the folder lists them, and tick in name order.
  ASSERT_GE(run.Find("A load"), 0) << run.output;
  ASSERT_GE(run.Find("b load"), 0) << run.output;
  EXPECT_GE(run.Find(PluginPath("Scripts/A.lua") + " loaded"), 0);

  // Every frame ticks A, then b.
  int at = 0;
  for (int frame = 1; frame <= 3; ++frame) {
    int tickA = run.Find("A tick " + std::to_string(frame), at);
    int tickB = run.Find("b tick " + std::to_string(frame), at);
    ASSERT_GE(tickA, 0) << run.output;
    EXPECT_GT(tickB, tickA) << "frame " << frame;
    at = tickB;
  }
  EXPECT_EQ(run.Find("A tick 4"), -1);

  EXPECT_EQ(run.Count("tick failed"), 1) << "an OnTick error is logged once";
  EXPECT_GE(run.Find("ERROR"), 0);
  EXPECT_EQ(run.Find("fails stop"), -1) << "a disabled script gets no OnStop";
  int stopA = run.Find("A stop after 3");
  EXPECT_GE(stopA, 0);
  EXPECT_GT(run.Find("b stop after 3"), stopA);

  // Written whole, in the platform's line endings, through a temporary file moved over it.
  EXPECT_EQ(game.Read("Tarvik/Settings.json"), PlatformText(kBuiltInSettingsFile));
  EXPECT_TRUE(game.TemporaryFiles("Tarvik").empty());
  ASSERT_FALSE(run.lines.empty());
  EXPECT_NE(run.lines.back().find("Tarvik stopped"), std::string::npos) << run.output;
}

}  // namespace
