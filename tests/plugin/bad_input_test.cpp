// Bad input from outside the plugin: broken settings files and failing
// scripts each get their documented answer, and the game goes on.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

// What start-up and the frame loop read, each with its default: auto_updates,
// autorun, menu_hotkey, menu_position, reload_on_change, script_time_limit_ms.
const char kDefaultsFile[] =
    "{\n    \"auto_updates\": false,\n    \"autorun\": true,\n    \"console_hotkey\": 192,\n    \"debugger\": false,\n    \"debugger_port\": 4711,\n    \"menu_hotkey\": 118,\n    \"menu_position\": 0,\n"
    "    \"notify_script_errors\": true,\n    \"reload_on_change\": false,\n    \"script_time_limit_ms\": 5000\n}\n";

TEST(BadInput, SettingsFilesThatAreNotAnObjectAreRewrittenWithDefaults) {
  // Some of these fail to parse, others are valid JSON of the wrong kind. The last starts with a
  // usable object, but the text after it spoils the whole file, so its autorun value is not picked
  // out.
  const char* const bodies[] = {"not json {", "[1, 2]", "null", "", "\"text\"", "{\"autorun\": true} trailing"};
  for (const char* body : bodies) {
    GameFolder game;
    game.Write("Tarvik/Settings.json", body);
    // This script loads only if autorun is on, which makes the default visible in the output.
    game.Script("tick.lua", "return { OnTick = function() end }");
    RunResult run = game.Run({"--frames", "2"});
    EXPECT_EQ(run.exitCode, 0) << body;
    // Find gives -1 when the text is absent, so 0 or more means it was printed.
    EXPECT_GE(run.Find(PluginPath("Scripts/tick.lua") + " loaded"), 0) << "autorun defaults to true: " << run.output;
    EXPECT_EQ(game.Read("Tarvik/Settings.json"), PlatformText(kDefaultsFile)) << "for " << body;
    // The copy must match what was written exactly, even when that was an empty file.
    EXPECT_EQ(game.Read("Tarvik/Settings.json.bad"), body) << "the unusable file is kept beside";
  }
}

// Here the file is a proper object, so the fallback works key by key: three values of the wrong
// type are replaced, and the unknown key "mine" is carried over.
TEST(BadInput, MistypedSettingsTakeTheirDefaults) {
  GameFolder game;
  const std::string written = R"({"autorun": "yes", "menu_hotkey": [118], "menu_position": 1.5, "mine": {"k": 1}})";
  game.Write("Tarvik/Settings.json", written);
  game.Script("tick.lua", "return {}");
  RunResult run = game.Run({"--frames", "2"});
  EXPECT_GE(run.Find("tick.lua loaded"), 0) << run.output;
  const std::string file = PluginPath("Settings.json");
  for (const std::string& warning :
       {file + ": autorun is \"yes\", not true or false: true is used",
        file + ": menu_hotkey is [118], not a key code from 1 to 254 that the menu does not step with: 118 is used",
        file + ": menu_position is 1.5, not a whole number (0 left, 1 center, 2 right): 0 is used"}) {
    // Each warning names the key, the value found, what is accepted and the value used instead,
    // and must appear exactly once.
    EXPECT_EQ(run.Count("WARNING [default] " + warning + ", and the file is kept as " + file + ".bad"), 1)
        << warning << "\n" << run.output;
  }
  // Three in total means that neither the unknown key nor the settings absent from the file cause
  // a warning.
  EXPECT_EQ(run.Count("WARNING"), 3) << run.output;
  // The rewritten file lists its keys in alphabetical order, which puts "mine" between
  // menu_position and notify_script_errors.
  EXPECT_EQ(game.Read("Tarvik/Settings.json"),
            PlatformText("{\n    \"auto_updates\": false,\n    \"autorun\": true,\n    \"console_hotkey\": 192,\n    \"debugger\": false,\n    \"debugger_port\": 4711,\n    \"menu_hotkey\": 118,\n"
                         "    \"menu_position\": 0,\n"
                         "    \"mine\": {\n        \"k\": 1\n    },\n"
                         "    \"notify_script_errors\": true,\n    \"reload_on_change\": false,\n"
                         "    \"script_time_limit_ms\": 5000\n}\n"));
  EXPECT_EQ(game.Read("Tarvik/Settings.json.bad"), written) << "what the user wrote is kept";
}

// A hotkey the menu steps with, or none at all, would leave a menu that
// cannot be opened or that reopens at every step back: F7 opens it instead.
TEST(BadInput, UnusableHotkeyLeavesF7) {
  // 96 is numpad 0, the menu's back key; -1 lies below the accepted range of 1 to 254; 1e300 is a
  // valid JSON number that no integer type can hold.
  for (const char* hotkey : {"96", "-1", "1e300"}) {
    SCOPED_TRACE(hotkey);
    GameFolder game;
    game.Write("Tarvik/Settings.json", std::string(R"({"menu_hotkey": )") + hotkey + "}");
    // 118 is the code of F7, the default hotkey, pressed early enough for the menu to be on screen
    // in the dump.
    RunResult run = game.Run({"--frames", "4", "--screen-dump", "screen.txt", "--press", "118@1"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.Count("menu_hotkey is "), 1) << run.output;
    EXPECT_NE(game.Read("screen.txt").find(" Tarvik v"), std::string::npos) << "F7 opened the menu: " << game.Read("screen.txt");
  }
}

// Each script from a to g fails at a different point: no return value, a wrong return type, a
// syntax error, OnLoad, OnTick, OnStop, and print itself. The last one, z, is healthy and must not
// notice.
TEST(BadInput, FailingScriptsAreContainedOneByOne) {
  GameFolder game;
  game.Write("Tarvik/Natives.json", "{}");
  game.Script("a_nothing.lua", "local x = 1");
  game.Script("b_number.lua", "return 42");
  game.Script("c_syntax.lua", "return { OnTick = function( }");
  game.Script("d_onload.lua", "return { OnLoad = function() error('load failed') end, OnTick = function() print('tick of d') end }");
  game.Script("e_ontick.lua", "return { OnTick = function() error('tick failed') end }");
  game.Script("f_onstop.lua", "return { OnStop = function() error('stop failed') end }");
  // print calls __tostring, which returns a table where Lua demands a string, so the error arises
  // inside print and not in the script's own code.
  game.Script("g_tostring.lua", R"(
    return { OnTick = function() print(setmetatable({}, { __tostring = function() return {} end })) end })");
  // The counter lives in the closure, so reaching 4 takes four ticks of the same loaded script.
  game.Script("z_good.lua", "local n = 0 return { OnTick = function() n = n + 1 print('good tick ' .. n) end }");

  RunResult run = game.Run({"--frames", "4"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("ERROR [default] " + PluginPath("Scripts/a_nothing.lua") + " does not return the table"), 0) << run.output;
  EXPECT_GE(run.Find("ERROR [default] " + PluginPath("Scripts/b_number.lua") + " does not return the table"), 0);
  EXPECT_GE(run.Find("c_syntax.lua:1:"), 0);
  EXPECT_EQ(run.Count("load failed"), 1);
  EXPECT_EQ(run.Find("tick of d"), -1) << "a script whose OnLoad failed does not tick";
  // Four frames run but the error appears once, so a failing OnTick does not fill the log frame
  // after frame.
  EXPECT_EQ(run.Count("tick failed"), 1);
  EXPECT_EQ(run.Count("stop failed"), 1) << "OnStop runs at shutdown and its error is logged";
  EXPECT_EQ(run.Count("'__tostring' must return a string"), 1);
  // One error for each of the seven failing scripts, a to g, and none from z_good.lua.
  EXPECT_EQ(run.Count(" ERROR "), 7) << run.output;
  EXPECT_GE(run.Find("good tick 4"), 0) << "other scripts go on ticking";
  // The closing message comes last, so the failing OnStop did not cut the shutdown short.
  EXPECT_NE(run.lines.back().find("Tarvik stopped"), std::string::npos);
}

}  // namespace
