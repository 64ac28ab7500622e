// Start-up and shutdown of the whole plugin: folders, the inert state, the
// logging configuration, autorun, the folder scan, keys and modules.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

// A regular file already holds the name of the plugin's folder, so the folder cannot be made. The
// host must still exit with 0, shutdown must still write its one closing record, and the blocking
// file must keep its content rather than be replaced.
TEST(Startup, FolderThatCannotBeCreatedLeavesThePluginInert) {
  GameFolder game;
  game.Write("Tarvik", "a file where the plugin folder should be");
  RunResult run = game.Run({"--frames", "5"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Find("Logger initialized"), -1) << "no script thread runs: " << run.output;
  EXPECT_EQ(run.Count("Tarvik stopped"), 1) << run.output;
  EXPECT_EQ(game.Read("Tarvik"), "a file where the plugin folder should be");
}

// Creating a folder that is already there must not count as the failure tested above: the script
// still has to load.
TEST(Startup, ExistingFoldersAreUsed) {
  GameFolder game;
  game.MakeFolder("Tarvik/Libs/C");
  game.Script("one.lua", "return { OnLoad = function() print('one loaded') end }");
  RunResult run = game.Run({"--frames", "1"});
  EXPECT_GE(run.Find("one loaded"), 0) << run.output;
}

TEST(Startup, EmptyScriptsFolderRunsTheLoop) {
  GameFolder game;
  // A missing database logs ERROR records of its own. An empty object is a valid one, which lets
  // the check for no ERROR below hold.
  game.Write("Tarvik/Natives.json", "{}");
  // The folder's name ends in .lua, so a scan that went by names alone would take it for a script.
  game.MakeFolder("Tarvik/Scripts/folder.lua");
  RunResult run = game.Run({"--frames", "10"});
  EXPECT_EQ(run.exitCode, 0);
  // Reload on change is off by default, so the scan at start is the only one in these ten frames.
  EXPECT_EQ(run.Count("Searching for new scripts..."), 1);
  EXPECT_EQ(run.Count("folder.lua"), 1) << "a folder is not a script, only named: " << run.output;
  EXPECT_EQ(run.Count("folder.lua is a folder: scripts in subfolders are not loaded"), 1) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
  EXPECT_EQ(run.Count("Tarvik stopped"), 1);
}

// Both chunks print as soon as they run, so the absence of "ran " shows that neither was executed.
// The count of two warnings is one per script; the missing native database adds ERROR records, not
// warnings.
TEST(Startup, AutorunOffRegistersScriptsWithoutLoadingThem) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"autorun": false})");
  game.Script("a.lua", "print('ran a') return {}");
  game.Script("b.lua", "print('ran b') return {}");
  RunResult run = game.Run({"--frames", "3"});
  EXPECT_EQ(run.Find("ran "), -1) << run.output;
  EXPECT_EQ(run.Count("WARNING"), 2);
  EXPECT_GE(run.Find("Script " + PluginPath("Scripts/a.lua") + " found but not loaded (autorun disabled)"), 0) << run.output;
  EXPECT_GE(run.Find("Script " + PluginPath("Scripts/b.lua") + " found but not loaded (autorun disabled)"), 0);
}

TEST(Startup, LogConfigurationSendsRecordsToAFileOnly) {
  GameFolder game;
  // The short FORMAT leaves only level and message on a line, with no time or logger name, so the
  // checks below can compare whole lines up to the line end.
  game.Write("Tarvik/Log.conf",
             "* GLOBAL:\n"
             "    FORMAT = \"%level %msg\"\n"
             "    TO_STANDARD_OUTPUT = false\n"
             "    TO_FILE = true\n"
             "    FILENAME = \"Tarvik/tarvik.log\"\n");
  game.Script("hello.lua", "print('hello from a script') return {}");
  RunResult run = game.Run({"--frames", "2"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "") << "no console: records go only where the configuration says";
  std::string log = game.Read("Tarvik/tarvik.log");
  EXPECT_NE(log.find(PlatformText("INFO Logger initialized\n")), std::string::npos) << log;
  EXPECT_NE(log.find(PlatformText("INFO hello from a script\n")), std::string::npos) << log;
  EXPECT_NE(log.find(PlatformText("INFO Tarvik stopped\n")), std::string::npos) << log;
}

TEST(Startup, NonsenseLogConfigurationKeepsTheDefaults) {
  // The last entry gives its length because it starts with a NUL byte, at which a plain C string
  // would end.
  const std::string configurations[] = {
      "this is not a configuration\n= = =\n\"\n* \n*\n",
      "* GLOBAL:\n ENABLED\n MAX_LOG_FILE_SIZE = many\n LOG_FLUSH_THRESHOLD = -5\n MILLISECONDS_WIDTH = x\n",
      "* NOSUCHLEVEL:\n ENABLED = maybe\n",
      std::string("\0\xff\xfe garbage\n", 13),
  };
  for (const std::string& configuration : configurations) {
    GameFolder game;
    game.Write("Tarvik/Log.conf", configuration);
    game.Script("hello.lua", "print('still logging') return {}");
    RunResult run = game.Run({"--frames", "2"});
    EXPECT_EQ(run.exitCode, 0) << configuration;
    EXPECT_GE(run.Find("still logging"), 0) << run.output;
    EXPECT_EQ(run.Count("Tarvik stopped"), 1) << run.output;
  }
}

// The libs are found both as name.lua and as name/init.lua. The file outside.lua lies in the game
// folder, where Lua's usual "./?.lua" pattern would find it if the plugin kept that pattern.
TEST(Startup, RequireSearchesOnlyThePluginsLibs) {
  GameFolder game;
  game.Write("Tarvik/Libs/greeting.lua", "return { text = 'hello from a lib' }");
  game.Write("Tarvik/Libs/nested/init.lua", "return { text = 'hello from init' }");
  game.Write("outside.lua", "return {}");
  game.Script("user.lua", R"(
    print(require("greeting").text)
    print(require("nested").text)
    print(pcall(require, "outside"))
    return {})");
  RunResult run = game.Run({"--frames", "1"});
  EXPECT_GE(run.Find("hello from a lib"), 0) << run.output;
  EXPECT_GE(run.Find("hello from init"), 0) << run.output;
  // The script's print joins its values with a comma and a space, so pcall's false and the start
  // of its message appear on one line.
  EXPECT_GE(run.Find("false, module 'outside' not found"), 0) << run.output;
}

TEST(Startup, KeyPressesReachScriptsThroughMisc) {
  GameFolder game;
  game.Script("keys.lua", R"(
    local frame = 0
    return { OnTick = function()
      frame = frame + 1
      if misc.iskeydown(VK_F5) then print("F5 down in frame " .. frame) end
      if misc.iskeyjustup(VK_F5, true) then print("F5 released in frame " .. frame) end
      if misc.iskeyjustup(VK_F6) then print("F6 up in frame " .. frame) end
    end })");
  // Each press is key@frame, with the key in decimal or hex: 0x74 is F5 and 117 is F6. 300 is
  // beyond the one-byte virtual key codes and must do no harm to the run.
  RunResult run = game.Run({"--frames", "20", "--press", "0x74@5", "--press", "117@10", "--press", "300@2"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The script's frame counter starts at 1 in frame 0.
  EXPECT_EQ(run.Count("F5 down in frame"), 1) << run.output;
  EXPECT_GE(run.Find("F5 down in frame 6"), 0) << run.output;
  EXPECT_EQ(run.Count("F5 released"), 1) << "an exclusive query reports one release once";
  EXPECT_GE(run.Find("F5 released in frame 7"), 0) << run.output;
  // A non-exclusive query sees the release for 100 ms: frames 11 to 17 at 16 ms each.
  EXPECT_EQ(run.Count("F6 up in frame"), 7) << run.output;
  // F6 is pressed in host frame 10 and released in frame 11, which the script counts as 12. The
  // seventh sighting comes 96 ms after the first; an eighth would come at 112 ms, past the window.
  EXPECT_GE(run.Find("F6 up in frame 12"), 0) << run.output;
}

// The cases are a flag without its value, a value that is no number, a press without a frame, an
// unknown flag, a vector of two components and a negative frame time. All share one game folder,
// so the check after the loop covers every run.
TEST(Runner, BadFlagsPrintUsage) {
  GameFolder game;
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--frames"}, {"--frames", "many"}, {"--press", "65"}, {"--bogus", "1"},
        {"--native-result", "0x1=vec:1,2"}, {"--frame-ms", "-1"}}) {
    RunResult run = game.Run(flags);
    EXPECT_EQ(run.exitCode, 2) << flags[0];
    EXPECT_NE(run.output.find("usage: tarvik-host"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(game.Exists("Tarvik")) << "a bad command line loads nothing";
}

}  // namespace
