// Native Lua modules in Tarvik/Libs/C/, and Lua errors raised through C++
// code that holds objects with destructors: whether LuaJIT's unwinding runs
// them (on Windows it unwinds through the system's exception handling).
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

TEST(NativeModule, LoadsWithRequireAndErrorsThroughItRunDestructors) {
  GameFolder game;
  ASSERT_TRUE(game.InstallProbeModule());
  game.Script("probe.lua", R"(
    local probe = require("tarvik_probe")
    print("sum", probe.sum(2, 3.5))
    local message
    for i = 1, 1000 do
      local ok, err = pcall(probe.raise_holding, "round " .. i)
      if ok then error("raise_holding returned") end
      message = err
    end
    print("last error", message)
    print("destroyed", probe.destroyed())
    return {}
  )");
  RunResult run = game.Run({"--frames", "1"});
  EXPECT_GE(run.Find("INFO [default] sum, 5.500000"), 0) << run.output;
  EXPECT_GE(run.Find("last error, held across the error: round 1000"), 0) << run.output;
  // With DWARF unwinding (Linux) every destructor runs. The mingw build's
  // C++ frames leave a foreign exception such as LuaJIT's error to others and
  // run none: which is why the plugin's functions that Lua errors can unwind
  // through hold no C++ object with a destructor (print builds its line in a
  // luaL_Buffer). Should this change, that rule could be relaxed.
  EXPECT_GE(run.Find(WindowsBuild() ? "destroyed, 0" : "destroyed, 1000"), 0) << run.output;
  EXPECT_GE(run.Find(PluginPath("Scripts/probe.lua") + " loaded"), 0);
  EXPECT_GE(run.Find("Tarvik stopped"), 0);
}

// print builds its line in a std::string while __tostring runs; an error
// there unwinds through it, every time, and the script goes on.
TEST(NativeModule, ErrorsInsidePrintLeaveTheScriptRunning) {
  GameFolder game;
  game.Script("print.lua", R"(
    local bad = setmetatable({}, {__tostring = function() error("no text for this") end})
    local failures, message = 0
    for i = 1, 1000 do
      local ok, err = pcall(print, "a long enough first argument to live on the heap", bad)
      if not ok then failures = failures + 1 message = err end
    end
    print("failures", failures, message)
    return { OnTick = function() print("still ticking") end }
  )");
  RunResult run = game.Run({"--frames", "2"});
  EXPECT_GE(run.Find("failures, 1000, "), 0) << run.output;
  EXPECT_GE(run.Find("no text for this"), 0);
  EXPECT_EQ(run.Count("still ticking"), 2);
  EXPECT_GE(run.Find("Tarvik stopped"), 0);
}

// A module's own folder is searched for the libraries it imports; without
// its helper, the error names the module's file and the missing library.
TEST(NativeModule, AHelperLibraryBesideTheModuleIsFoundAndAMissingOneNamed) {
  if (!WindowsBuild()) GTEST_SKIP() << "Windows' library search";
  const char* script = R"(
    local ok, module = pcall(require, "helper_user")
    if ok then print("twice 21 = " .. module.twice(21)) else print("require failed: " .. module) end
    return {}
  )";
  GameFolder withHelper;
  ASSERT_TRUE(withHelper.InstallTestModuleFile("helper_user.dll"));
  ASSERT_TRUE(withHelper.InstallTestModuleFile("tarvik_helper.dll"));
  withHelper.Script("uses.lua", script);
  RunResult found = withHelper.Run({"--frames", "1"});
  EXPECT_GE(found.Find("twice 21 = 42"), 0) << found.output;

  GameFolder withoutHelper;
  ASSERT_TRUE(withoutHelper.InstallTestModuleFile("helper_user.dll"));
  withoutHelper.Script("uses.lua", script);
  RunResult missing = withoutHelper.Run({"--frames", "1"});
  EXPECT_GE(missing.Find("require failed: error loading module 'helper_user' from file '" +
                         PluginPath("Libs/C/helper_user.dll") +
                         "':"), 0) << missing.output;
  EXPECT_GE(missing.Find("a library it needs is missing, tarvik_helper.dll: put it beside the module"), 0)
      << missing.output;
}

}  // namespace
