// A Tarvik folder the player cannot write in (a game under Program Files):
// scripts still run, the start says once, in the log and on screen, what will
// not be kept, and a setting changed in the menu says at once that it cannot
// be saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "game_folder.h"

namespace {

const std::string kF7 = "118", kNumpad2 = "0x62", kNumpad5 = "0x65";

// Opens the menu, goes down to Settings, opens it and flips its first row
// (Autorun) at frame 42.
std::vector<std::string> ToggleAutorun() {
  return {"--frames", "60", "--screen-dump", "screen.txt", "--press", kF7 + "@2", "--press", kNumpad2 + "@12",
          "--press", kNumpad2 + "@22", "--press", kNumpad5 + "@32", "--press", kNumpad5 + "@42"};
}

// The screen dump doubles backslashes.
std::string AsDumped(const std::string& text) {
  std::string dumped;
  for (char c : text) dumped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return dumped;
}

int CountIn(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

void PrepareFolder(GameFolder& game) {
  game.MakeFolder("Tarvik/Scripts");
  game.MakeFolder("Tarvik/Libs/C");
  game.Script("tick.lua", "return { OnTick = function() print('still ticking') end }\n");
}

TEST(UnwritableFolder, IsSaidOnceAndASettingThatCannotBeSavedIsSaidAtOnce) {
  bool root = geteuid() == 0;
  // Wine runs only for the owner of its prefix, so root cannot hand the run to another user.
  if (root && WindowsBuild()) GTEST_SKIP() << "root writes whatever the folder's mode";
  GameFolder game;
  PrepareFolder(game);
  if (root) {
    // Another user, for whom the folders root made are read-only; the game
    // folder itself stays writable for the runner's screen dump.
    chmod(game.Path().c_str(), 0777);
    game.RunThrough({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    chmod((game.Path() + "/Tarvik").c_str(), 0555);
  }
  RunResult run = game.Run(ToggleAutorun());
  if (!root) chmod((game.Path() + "/Tarvik").c_str(), 0755);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  std::string folder = PluginPath("");
  int record = run.Find("ERROR [default] The folder " + folder + " cannot be written (");
  ASSERT_GE(record, 0) << run.output;
  EXPECT_EQ(run.Count(" cannot be written ("), 1) << run.output;
  EXPECT_NE(run.lines[record].find("there is no log file, and settings, saved data, editor definitions and database "
                                   "updates are not kept"),
            std::string::npos)
      << run.lines[record];
  EXPECT_GE(run.Find("still ticking"), 0) << run.output;

  std::string settings = PluginPath("Settings.json");
  EXPECT_GE(run.Find("WARNING [default] Settings could not be saved: cannot write " + settings), 0) << run.output;
  std::string screen = game.Read("screen.txt");
  EXPECT_EQ(CountIn(screen, "notify 10000 " + AsDumped("Tarvik cannot write in " + folder +
                                                       ": no log, settings or saved data are kept")),
            1)
      << screen;
  EXPECT_EQ(CountIn(screen, "notify 2500 " + AsDumped("Settings could not be saved: cannot write " + settings)), 1)
      << screen;
  EXPECT_FALSE(game.Exists("Tarvik/Settings.json"));
  EXPECT_TRUE(game.TemporaryFiles("Tarvik").empty());
}

TEST(UnwritableFolder, AWritableFolderSaysNothing) {
  GameFolder game;
  PrepareFolder(game);
  RunResult run = game.Run(ToggleAutorun());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("cannot be written"), -1) << run.output;
  EXPECT_EQ(run.Find("could not be saved"), -1) << run.output;
  EXPECT_EQ(CountIn(game.Read("screen.txt"), "cannot write"), 0);
  EXPECT_NE(game.Read("Tarvik/Settings.json").find("\"autorun\": false"), std::string::npos)
      << game.Read("Tarvik/Settings.json");
  EXPECT_TRUE(game.TemporaryFiles("Tarvik").empty());
}

}  // namespace
