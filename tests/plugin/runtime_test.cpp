// The script runtime under a hostile or clumsy script and a damaged install:
// the process survives, the faulty script is disabled with its error and its
// traceback logged, the others go on; native modules load; folders that cannot
// be made are reported; shutdown leaves the process's streams alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "game_folder.h"

namespace {

// Garbage whose finalizer raises, collected by the plugin after the script's
// error is logged (or earlier, wherever the collector gets to it).
const char kFailingGc[] = R"(
local bomb = newproxy(true)
getmetatable(bomb).__gc = function() error("gc finalizer failed") end
bomb = nil
)";
// The same kind of garbage made through the FFI: ffi.gc ties the finalizer to the cdata object,
// and clearing the only reference leaves it for a later collection. This covers the second way to
// attach a finalizer, beside __gc in a userdata's metatable.
const char kFailingFfiGc[] = R"(
local ffi = require("ffi")
local bomb = ffi.gc(ffi.new("int[1]"), function() error("ffi finalizer failed") end)
bomb = nil
)";

// Each case runs a faulty script beside a good one and asks for the same outcome: a normal exit,
// the fault logged as an ERROR, the good script ticking to the end and an orderly stop. With a
// prelude the finalizer's error must be logged too, so neither failure may hide the other.
TEST(Runtime, ContainedFaults) {
  struct Case {
    const char* name;
    const char* prelude;  // garbage left for a collection
    const char* code;     // the rest of the faulty script
    const char* logged;   // the fault's error text
    const char* finalizer;  // the finalizer's error text, when one must be logged
  };
  const Case cases[] = {
      {"chunk error", kFailingGc, "error('chunk failed')", "chunk failed", "gc finalizer failed"},
      {"OnLoad error", kFailingGc, "return { OnLoad = function() error('load failed') end }", "load failed",
       "gc finalizer failed"},
      {"OnTick error", kFailingFfiGc, "return { OnTick = function() error('tick failed') end }", "tick failed",
       "ffi finalizer failed"},
      {"OnStop error", kFailingGc, "return { OnStop = function() error('stop failed') end }", "stop failed",
       "gc finalizer failed"},
      {"__index of the callback table", kFailingGc,
       "return setmetatable({}, { __index = function(_, key) error('no ' .. key) end })", "no OnLoad",
       "gc finalizer failed"},
      {"__index failing from the second tick", kFailingFfiGc, R"(
         local seen = 0
         return setmetatable({}, { __index = function(_, key)
           if key ~= 'OnTick' then return nil end
           seen = seen + 1
           if seen > 1 then error('lookup ' .. seen) end
           return function() end
         end }))",
       "lookup 2", "ffi finalizer failed"},
      {"__tostring of a print argument", kFailingGc,
       "return { OnTick = function() print(setmetatable({}, { __tostring = function() error('tostring failed') end })) end }",
       "tostring failed", "gc finalizer failed"},
      {"__tostring of the error value", kFailingGc,
       "return { OnTick = function() error(setmetatable({}, { __tostring = function() error('never called') end })) end }",
       "(error object is a table value)", "gc finalizer failed"},
      {"number as the error value", kFailingGc, "return { OnTick = function() error(42.5, 0) end }", ") error: 42.5",
       "gc finalizer failed"},
      {"finalizers failing in every collection", "",
       R"(return { OnTick = function()
            for i = 1, 2000 do
              local p = newproxy(true)
              getmetatable(p).__gc = function() error('finalizer ' .. i) end
            end
          end })",
       "a_faulty.lua:4: finalizer", nullptr},
      {"coroutines resumed inside each other without end", "",
       "return { OnTick = function() local function nest() coroutine.wrap(nest)() end nest() end }",
       "C stack overflow", nullptr},
      {"os.exit", "", "return { OnTick = function() os.exit(3) end }", "os.exit is not available to scripts", nullptr},
      {"os.exit in the chunk", "", "os.exit(0, true)", "os.exit is not available to scripts", nullptr},
  };
  // A new game folder per case keeps the log, settings and scripts of one fault out of the next.
  for (const Case& c : cases) {
    GameFolder game;
    game.Script("a_faulty.lua", std::string(c.prelude) + c.code);
    game.Script("z_good.lua", kGoodScript);
    RunResult run = game.Run({"--frames", "5"});
    EXPECT_EQ(run.exitCode, 0) << c.name << ":\n" << run.output;
    int error = run.Find(c.logged);
    EXPECT_GE(error, 0) << c.name << ":\n" << run.output;
    // Find gives -1 when no line matches, and the EXPECT above does not leave the test, so the
    // index is checked before it is used.
    if (error >= 0) {
      EXPECT_NE(run.lines[error].find(" ERROR "), std::string::npos) << c.name << ": " << run.lines[error];
    }
    // Null means there is no second error to look for: these cases have no prelude, and where
    // finalizers do fail, their error is already the expected fault.
    if (c.finalizer != nullptr) {
      EXPECT_GE(run.Find(c.finalizer), 0) << c.name << ":\n" << run.output;
    }
    EXPECT_GE(run.Find("good tick 5"), 0) << c.name << ": the other script keeps ticking\n" << run.output;
    EXPECT_GE(run.Find("good stop"), 0) << c.name;
    // Nothing in the test writes this file, so its presence shows that the plugin got as far as
    // saving it.
    EXPECT_TRUE(game.Exists("Tarvik/Settings.json")) << c.name << ": settings are saved";
    // Calling back() on an empty vector is undefined, so this check must leave the test rather
    // than only report.
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines.back().find("Tarvik stopped"), std::string::npos) << c.name << ":\n" << run.output;
  }
}

// The script prints its tick number before it raises on tick 2, so a third call would surely leave
// "faulty tick 3" in the log. Six frames leave room for four such calls.
TEST(Runtime, FaultyScriptIsDisabledAfterItsError) {
  GameFolder game;
  game.Script("a_faulty.lua", std::string(kFailingGc) + R"(
    local ticks = 0
    return { OnTick = function() ticks = ticks + 1; print("faulty tick " .. ticks); if ticks == 2 then error("second tick") end end })");
  game.Script("z_good.lua", kGoodScript);
  RunResult run = game.Run({"--frames", "6"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count("second tick"), 1) << run.output;
  EXPECT_EQ(run.Find("faulty tick 3"), -1) << "disabled after its error";
  EXPECT_GE(run.Find("gc finalizer failed"), 0) << run.output;
  EXPECT_GE(run.Find("good tick 6"), 0) << run.output;
}

// An error from deep inside a library, with an error value that has no text,
// still says where it came from: the traceback follows the ERROR record.
TEST(Runtime, ErrorsAreFollowedByTheirTraceback) {
  // "chunk" is no callback name: it stands for code at the top level of the script, and the code
  // below builds that case separately.
  const char* const callbacks[] = {"chunk", "OnLoad", "OnTick", "OnStop"};
  for (const char* callback : callbacks) {
    GameFolder game;
    game.Write("Tarvik/Libs/deep.lua", "local M = {}\nfunction M.fail()\n  error({})\nend\nreturn M\n");
    std::string call = "require('deep').fail()";
    std::string code = std::string(callback) == "chunk" ? call + "\nreturn {}"
                                                         : "return { " + std::string(callback) + " = function()\n" + call + "\nend }";
    game.Script("user.lua", code);
    RunResult run = game.Run({"--frames", "2"});
    ASSERT_EQ(run.exitCode, 0) << callback << ":\n" << run.output;
    int error = run.Find("error: (error object is a table value)");
    ASSERT_GE(error, 0) << callback << ":\n" << run.output;
    // Three more lines must follow the error: the traceback's heading and at least one line each
    // for deep.lua and user.lua. This also keeps the index error + 1 in range.
    ASSERT_LT(error + 3, static_cast<int>(run.lines.size())) << run.output;
    EXPECT_NE(run.lines[error + 1].find(" DEBUG [default] " + PluginPath("Scripts/user.lua") + ": stack traceback:"), std::string::npos)
        << callback << ":\n" << run.output;
    // The search starts at the error record, so an earlier mention of the file cannot satisfy it.
    EXPECT_GE(run.Find("\t" + PluginPath("Libs/deep.lua") + ":3: in function 'fail'", error), 0) << callback << ":\n" << run.output;
    EXPECT_GE(run.Find("\t" + PluginPath("Scripts/user.lua") + ":", error), 0) << callback << ":\n" << run.output;
  }
}

TEST(Runtime, NativeModuleBuiltWithoutTheInterpreterLoads) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "a Linux module; NativeModule.* loads a DLL on Windows";
  }
  GameFolder game;
  // The built module is copied into the game folder under the name that require asks for; an empty
  // read stops here instead of showing up later as a puzzling load error.
  std::string module = ReadFile(TARVIK_NATIVE_MODULE);
  ASSERT_FALSE(module.empty()) << TARVIK_NATIVE_MODULE;
  game.Write("Tarvik/Libs/C/greeting.so", module);
  game.Script("user.lua", R"(
    local greeting = require("greeting")
    print(greeting.hello("rider"), greeting.add(2, 3.5))
    print(pcall(greeting.add, "x"))
    return {})");
  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // A call that is not the last argument gives one value, so "hello, rider" is a single string and
  // only the second comma comes from print. The sum 2 + 3.5 is logged with six decimals.
  EXPECT_GE(run.Find("INFO [default] hello, rider, 5.500000"), 0) << run.output;
  // The function is called by pcall and not by a name in Lua code, so the message has '?' where
  // its name would be.
  EXPECT_GE(run.Find("false, bad argument #1 to '?' (number expected, got string)"), 0) << run.output;
  EXPECT_EQ(run.Find("undefined symbol"), -1) << run.output;
  EXPECT_GE(run.Find("user.lua loaded"), 0) << run.output;
}

TEST(Runtime, FolderThatCannotBeCreatedIsReported) {
  struct Case {
    const char* name;
    const char* file;  // a file where a folder should be
    std::string logged;
  };
  // The two cases block different depths: a file named Tarvik already stops Scripts/, while a file
  // named Libs lets that one through and stops Libs/C/. The record names the folder that was
  // wanted, not the file in its way.
  const Case cases[] = {
      {"Tarvik is a file", "Tarvik", "ERROR [default] Failed to create the folder " + PluginPath("Scripts/") + ": "},
      {"Libs is a file", "Tarvik/Libs", "ERROR [default] Failed to create the folder " + PluginPath("Libs/C/") + ": "},
  };
  // The system's own text for error 3; Wine words it otherwise than Windows.
  const std::string reason = WindowsBuild() ? "(error 3)" : "The system cannot find the path specified. (error 3)";
  for (const Case& c : cases) {
    GameFolder game;
    game.Write(c.file, "not a folder");
    RunResult run = game.Run({"--frames", "3"});
    EXPECT_EQ(run.exitCode, 0) << c.name;
    // One record over three frames: the failure is not reported again on each tick.
    EXPECT_EQ(run.Count(c.logged), 1) << c.name << ":\n" << run.output;
    int at = run.Find(c.logged);
    if (at >= 0) {
      EXPECT_NE(run.lines[at].find(WindowsBuild() ? reason : c.logged + reason), std::string::npos) << run.lines[at];
    }
    EXPECT_EQ(run.Find("Logger initialized"), -1) << c.name << ": the plugin stays inert";
    EXPECT_EQ(run.Count("Tarvik stopped"), 1) << c.name;
    EXPECT_EQ(game.Read(c.file), "not a folder");
  }
}

TEST(Runtime, ReadOnlyGameFolderIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root creates folders whatever the mode";
  GameFolder game;
  game.MakeFolder("Tarvik");
  // Mode 0555 lets the folder be read and entered but nothing be created in it. It is set back
  // before the first check, so a failed one cannot leave the folder read-only.
  chmod((game.Path() + "/Tarvik").c_str(), 0555);
  RunResult run = game.Run({"--frames", "2"});
  chmod((game.Path() + "/Tarvik").c_str(), 0755);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Count("ERROR [default] Failed to create the folder ./Tarvik/Scripts/: Access is denied. (error 5)"), 1)
      << run.output;
}

TEST(Runtime, TheRecordOfAnInertPluginReachesTheConfiguredLogFile) {
  GameFolder game;
  game.Write("Tarvik/Libs", "not a folder");
  // The format has no logger name, so the record in the file reads "ERROR Failed to create"
  // without the [default] seen in the other tests. With standard output switched off, the run's
  // output must be empty, which shows that the settings were applied before the failure was
  // logged.
  game.Write("Tarvik/Log.conf", "* GLOBAL:\n    FORMAT = \"%level %msg\"\n    TO_STANDARD_OUTPUT = false\n"
                                "    TO_FILE = true\n    FILENAME = \"Tarvik/tarvik.log\"\n");
  RunResult run = game.Run({"--frames", "2"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(game.Read("Tarvik/tarvik.log").find("ERROR Failed to create the folder " + PluginPath("Libs/C/") + ": "), std::string::npos)
      << game.Read("Tarvik/tarvik.log");
}

// The runner fails a run in which the plugin closed the process's standard
// streams; the plugin opened none of them here.
TEST(Runtime, ShutdownLeavesTheStandardStreamsOpen) {
  // Both ways to the end are covered: a plugin that ran a script, and one that stayed inert
  // because its folder could not be made.
  for (bool inert : {false, true}) {
    GameFolder game;
    if (inert) {
      game.Write("Tarvik", "not a folder");
    } else {
      game.Script("a.lua", "return { OnTick = function() print('tick') end }");
    }
    RunResult run = game.Run({"--frames", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.Find("closed the process's standard streams"), -1) << run.output;
  }
}

}  // namespace
