// Deep C recursion in a script on a script thread with a fiber's stack of
// 256 KB, the smallest one the game gives: calls through exports, C functions
// that call back into Lua and coroutines share one bound on that stack, so
// the script fails with "C stack overflow" instead of ending the game. The
// other script ticks on and the plugin shuts down as usual.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

TEST(CStack, DeepCRecursionIsTheScriptsError) {
  const struct {
    const char* name;
    const char* code;
  } cases[] = {
      {"exports nesting coroutines at every level", R"(
         tarvik.export("down", function(level)
           local function nest(depth)
             if depth == 0 then return tarvik.call("a_deep.lua", "down", level + 1) end
             return coroutine.wrap(nest)(depth - 1)
           end
           return nest(1200)
         end)
         return { OnTick = function() tarvik.call("a_deep.lua", "down", 1) end })"},
      {"gsub calling itself", R"(
         local function f() return (string.gsub("x", "x", f)) end
         return { OnTick = f })"},
      {"sort comparator sorting again", R"(
         local function f() table.sort({3, 2, 1}, function(a, b) f() return a < b end) end
         return { OnTick = f })"},
      {"__index function chain", R"(
         local t
         t = setmetatable({}, { __index = function(_, key) return (string.gsub(key, ".", t)) end })
         return { OnTick = function() return t.x end })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    game.Script("a_deep.lua", c.code);
    game.Script("z_good.lua", kGoodScript);
    RunResult run = game.Run({"--frames", "5", "--script-stack", "256"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int error = run.Find("C stack overflow");
    ASSERT_GE(error, 0) << run.output;
    EXPECT_NE(run.lines[error].find(" ERROR "), std::string::npos) << run.lines[error];
    EXPECT_NE(run.lines[error].find("a_deep.lua"), std::string::npos) << run.lines[error];
    EXPECT_GE(run.Find("good tick 5"), 0) << run.output;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines.back().find("Tarvik stopped"), std::string::npos) << run.output;
  }
}

}  // namespace
