// string.find of a long plain pattern that nearly matches everywhere runs in
// C that the hang guard cannot interrupt; it must end in time linear in the
// lengths (a few milliseconds here), not after seconds (17 s before), so the
// script goes on well inside a short limit instead of being named as a step
// that cannot be stopped and then disabled.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

TEST(PlainFind, ALongNearMatchIsNoHang) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 300})");
  game.Script("a_find.lua", R"(
    local s = string.rep("a", 2 ^ 21)
    local p = string.rep("a", 2 ^ 20) .. "b"
    return { OnTick = function()
      print("plain", s:find(p, 1, true), (s .. "b"):find(p, 1, true))
      print("no specials", (s .. "b"):find(p))
    end })");
  RunResult run = game.Run({"--frames", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count("plain, nil, 1048577, 2097153"), 2) << run.output;
  EXPECT_EQ(run.Count("no specials, 1048577, 2097153"), 2) << run.output;
  EXPECT_EQ(run.Find("cannot be stopped"), -1) << run.output;
  EXPECT_EQ(run.Find("ran longer"), -1) << run.output;
}

}  // namespace
