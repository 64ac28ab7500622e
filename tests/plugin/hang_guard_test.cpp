// The hang guard in a whole game run: a script that never returns from a
// callback is stopped after script_time_limit_ms of real time, disabled with
// its error, and the frames and the other scripts go on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_folder.h"

namespace {

TEST(HangGuard, StopsHangingScriptsAndTheGameGoesOn) {
  struct Case {
    const char* name;
    const char* code;
  };
  const Case cases[] = {
      {"a loop calling natives in OnTick", R"(
         return { OnTick = function()
           while true do ENTITY:GET_ENTITY_COORDS(PLAYER:GET_PLAYER_PED(PLAYER:PLAYER_ID()), true, false) end
         end })"},
      {"a loop that catches the error, from the third tick", R"(
         local ticks = 0
         return { OnTick = function()
           ticks = ticks + 1
           if ticks < 3 then return end
           while true do pcall(function() while true do end end) end
         end })"},
      {"a compiled loop in the chunk", "local n = 0 while true do n = n + 1 end"},
      {"a loop in OnStop", "return { OnStop = function() while true do end end }"},
      {"a loop in a finalizer", R"(
         return { OnTick = function()
           local p = newproxy(true)
           getmetatable(p).__gc = function() while true do end end
           p = nil
           collectgarbage()
         end })"},
      {"a finalizer that loops as the state closes at shutdown", R"(
         kept = require('ffi').gc(require('ffi').new('int[1]'), function() while true do end end)
         return {})"},
      {"a pattern match that backtracks for ever",
       "return { OnLoad = function() local _ = ('a'):rep(30):find(('a*'):rep(30) .. 'b') end }"},
  };
  for (const Case& c : cases) {
    GameFolder game;
    game.Write("Tarvik/Natives.json", ReadFile(TARVIK_TEST_FIXTURES "/natives_small.json"));
    game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 150})");
    game.Script("a_hanging.lua", c.code);
    game.Script("z_good.lua", kGoodScript);
    RunResult run = game.Run({"--frames", "6"});
    EXPECT_EQ(run.exitCode, 0) << c.name << ":\n" << run.output;
    // The record names the file, as the interpreter's own errors do.
    const char kStopped[] = "a_hanging.lua: script ran longer than 150 ms";
    EXPECT_EQ(run.Count(kStopped), 1) << c.name << ":\n" << run.output;
    int error = run.Find(kStopped);
    if (error >= 0) {
      EXPECT_NE(run.lines[error].find(" ERROR "), std::string::npos) << c.name << ": " << run.lines[error];
    }
    EXPECT_GE(run.Find("good tick 6"), 0) << c.name << ": the other script keeps ticking\n" << run.output;
    EXPECT_GE(run.Find("good stop"), 0) << c.name;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines.back().find("Tarvik stopped"), std::string::npos) << c.name << ":\n" << run.output;
  }
}

// The limit holds for each callback, not for a script's sum of them: 40 ms
// of real time every frame, frames a second apart on the runner's tick
// count, is left alone. The limit is far above the 40 ms, so that a thread
// preempted on a busy machine stays under it.
TEST(HangGuard, TheLimitIsRealTimePerCallback) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 300})");
  game.Script("slow.lua", std::string(kRealTimeSpin) + R"(
    local ticks = 0
    return { OnTick = function()
      ticks = ticks + 1
      spin_real_time(0.04)
      print("slow tick " .. ticks)
    end })");
  RunResult run = game.Run({"--frames", "10", "--frame-ms", "1000"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("slow tick 10"), 0) << run.output;
  EXPECT_EQ(run.Find("script ran longer"), -1) << run.output;
}

TEST(HangGuard, TheLimitIsASettingWithItsDefault) {
  GameFolder game;
  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(game.Read("Tarvik/Settings.json").find("\"script_time_limit_ms\": 5000"), std::string::npos)
      << game.Read("Tarvik/Settings.json");
}

// Many scripts stopped over and over while they make garbage with
// finalizers, re-enabled by the menu's "Toggle all scripts": every stop is a
// chance for the watchdog and the script thread to meet, and not one script
// may slip past the guard ("NOT STOPPED" after a second).
TEST(HangGuard, RepeatedStopsAmidFinalizersAllHold) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 10})");
  constexpr int kScripts = 40;
  for (int i = 0; i < kScripts; ++i) {
    game.Script("churn" + std::to_string(100 + i) + ".lua", R"(
      return { OnTick = function()
        local until_ = os.clock() + 1
        while os.clock() < until_ do
          for i = 1, 50 do local p = newproxy(true) getmetatable(p).__gc = function() end end
        end
        print("NOT STOPPED")
      end })");
  }
  // The menu: Settings, then its "Toggle all scripts" row, selected every
  // ten frames: all stopped, then all running again, ten times.
  std::vector<std::string> arguments = {"--press", "118@0", "--press", "0x62@10", "--press", "0x62@20",
                                        "--press", "0x65@30"};
  for (int frame = 40; frame <= 70; frame += 10) arguments.insert(arguments.end(), {"--press", "0x62@" + std::to_string(frame)});
  constexpr int kRounds = 10;
  int frame = 80;
  for (int select = 0; select < 2 * kRounds; ++select, frame += 10) {
    arguments.insert(arguments.end(), {"--press", "0x65@" + std::to_string(frame)});
  }
  arguments.insert(arguments.end(), {"--frames", std::to_string(frame + 5)});
  RunResult run = game.Run(arguments);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count("NOT STOPPED"), 0);
  // Every tick is stopped; on a slow machine a collection of the toggle may
  // be stopped as well.
  EXPECT_GE(run.Count("script ran longer than 10 ms"), kScripts * (1 + kRounds));
}

}  // namespace
