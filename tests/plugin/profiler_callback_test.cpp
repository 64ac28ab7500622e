// A script that starts LuaJIT's profiler itself with a callback that fails:
// the error is the script's, disabled with the usual record, and the game
// goes on (LuaJIT used to end the process there, on Linux and on Windows).
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

TEST(ProfilerCallback, AFailingCallbackIsTheScriptsError) {
  GameFolder game;
  game.Script("a_profiled.lua", R"(
    local profile = require("jit.profile")
    jit.off()  -- the profiler calls back from the interpreter
    return { OnTick = function()
      profile.start("i1", function() error("profiler callback failed") end)
      local n = 0
      for i = 1, 1e12 do n = n + i end
    end })");
  game.Script("z_good.lua", kGoodScript);
  RunResult run = game.Run({"--frames", "5"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int error = run.Find("profiler callback failed");
  ASSERT_GE(error, 0) << run.output;
  EXPECT_NE(run.lines[error].find(" ERROR "), std::string::npos) << run.lines[error];
  EXPECT_NE(run.lines[error].find("a_profiled.lua"), std::string::npos) << run.lines[error];
  EXPECT_GE(run.Find("good tick 5"), 0) << run.output;
  EXPECT_NE(run.lines.back().find("Tarvik stopped"), std::string::npos) << run.output;
}

}  // namespace
