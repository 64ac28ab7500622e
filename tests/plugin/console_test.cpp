// The debug console on Windows. The game is a window program without a
// console: the plugin creates one, reopens the standard streams on "CONOUT$"
// and frees the console at shutdown.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

TEST(DebugConsole, AGameWithoutAConsoleGetsOneFromThePlugin) {
  if (!WindowsBuild()) {
    GTEST_SKIP() << "the Linux stand-in has no console to create";
  }
  GameFolder game;
  game.Write("Tarvik/Log.conf",
             "* GLOBAL:\n"
             "    FORMAT = \"%level %msg\"\n"
             "    TO_FILE = true\n"
             "    FILENAME = \"Tarvik/tarvik.log\"\n");
  game.Script("hello.lua", "print('hello from a script') return {}");
  // The runner gives up its console before it loads the plugin, and reports
  // whether the process has one then, while the plugin runs and after. (Wine's
  // headless console keeps no title: SetConsoleTitleA fails there.)
  RunResult run = game.Run({"--frames", "2"}, {"TARVIK_HOST_WITHOUT_CONSOLE=1"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  int before = run.Find("tarvik-host: console before loading: no");
  int during = run.Find("tarvik-host: console while the plugin runs: yes", before);
  EXPECT_GE(before, 0) << run.output;
  EXPECT_GT(during, before) << run.output;
  EXPECT_GT(run.Find("tarvik-host: console after unloading: no", during), during) << "freed at shutdown\n" << run.output;
  EXPECT_EQ(run.Find("hello from a script"), -1) << "records go to the plugin's console: " << run.output;

  std::string log = game.Read("Tarvik/tarvik.log");
  for (const char* record : {"INFO Logger initialized\n", "INFO hello from a script\n", "INFO Tarvik stopped\n"}) {
    EXPECT_NE(log.find(PlatformText(record)), std::string::npos) << record << log;
  }
  EXPECT_EQ(log.find("Failed to free the console"), std::string::npos) << log;
}

}  // namespace
