// A LuaJIT library in place of the plugin's own, as another mod's lua51.dll
// would be: built from the same sources, it loads, but the plugin reads
// LuaJIT's structures with its own build's layout and must refuse it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "game_folder.h"

namespace {

TEST(ForeignLuaJit, IsRefusedWithOneErrorAndThePluginStaysInert) {
  GameFolder game;
  game.Write("Tarvik/Log.conf", "* GLOBAL:\n    FORMAT = \"%level %msg\"\n");
  game.Script("hello.lua", "print('hello at load') return { OnTick = function() print('tick') end }");
  std::vector<std::string> arguments = {"--frames", "30", "--press", "118@3", "--trace-natives", "natives.txt",
                                        "--screen-dump", "screen.txt"};
  std::vector<std::string> environment;
  std::string standIn;
  ASSERT_TRUE(game.InstallForeignLuaJit(arguments, environment, standIn)) << "the stand-in LuaJIT is not built";

  RunResult run = game.Run(arguments, environment);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(run.Count("ERROR"), 1) << run.output;
  const std::string& record = run.lines[run.Find("ERROR")];
  std::string library = WindowsBuild() ? "lua51.dll" : "libluajit-5.1.so.2";
  EXPECT_NE(record.find("reinstall Tarvik's " + library), std::string::npos) << record;
  // The record names the file that was found: the stand-in in the game folder.
  std::string folderName = std::filesystem::path(game.Path()).filename().string();
  EXPECT_NE(record.find(folderName), std::string::npos) << record;
  EXPECT_NE(record.find("no build marker"), std::string::npos) << record;

  // No state: the script never ran. The only natives called are the
  // notification's, once: the menu did not open at F7.
  EXPECT_EQ(run.Find("hello at load"), -1) << run.output;
  EXPECT_EQ(run.Find("tick"), -1) << run.output;
  EXPECT_EQ(run.Find("Searching for new scripts"), -1) << run.output;
  EXPECT_TRUE(game.Exists("natives.txt"));
  std::istringstream calls(game.Read("natives.txt"));
  std::vector<std::string> hashes;
  for (std::string frame, hash, rest; calls >> frame >> hash && std::getline(calls, rest);) hashes.push_back(hash);
  const std::vector<std::string> kNotification = {"0xFA925AC00EB830B9", "0xCEDBF17EFCC0E4A4"};
  EXPECT_EQ(hashes, kNotification) << game.Read("natives.txt");
  // The player sees it in the game, once, naming the file to put back.
  std::string screen = game.Read("screen.txt");
  const std::string shown = "notify 10000 Tarvik runs no scripts: the " + library +
                            " it found is not its own (another mod's?): reinstall Tarvik's " + library + ".";
  EXPECT_NE(screen.find(shown), std::string::npos) << screen;
  EXPECT_EQ(screen.find("notify", screen.find(shown) + 1), std::string::npos) << screen;
  // The game went on to its end, and the plugin shut down as usual.
  EXPECT_GE(run.Find("INFO Tarvik stopped"), 0) << run.output;
}

}  // namespace
