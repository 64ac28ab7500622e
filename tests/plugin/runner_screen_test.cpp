// The runner's screen and keyboard flags, end to end: tarvik-host runs a small
// stand-in plugin that draws a menu page through the menu natives and writes
// down the key messages and key states it sees (tests/support/screen_probe_plugin.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "game_folder.h"
#include "png_pixels.h"

namespace {

RunResult RunProbe(const GameFolder& game, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--plugin", TARVIK_SCREEN_PROBE});
  return game.Run(arguments);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ProbePage(int frame) {
  std::string f = std::to_string(frame);
  return {
      f + " text 0.7900 0.0633 0.4800 187 50 50 200 Probe",
      f + " rect 0.8900 0.0800 0.2200 0.0600 0 0 0 255",
      f + " text 0.7900 0.1211 0.4000 255 255 255 150 Scripts",
      f + " rect 0.8900 0.1350 0.2200 0.0500 70 70 70 150",
      f + " text 0.7900 0.1699 0.4000 0 0 0 200 Frame " + f,
      f + " rect 0.8900 0.1838 0.2200 0.0500 120 95 95 200",
  };
}

TEST(RunnerScreen, DumpHasOneLinePerDrawingCallAndAppends) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "the screen probe is a Linux library";
  }
  GameFolder game;
  RunResult run = RunProbe(game, {"--frames", "3", "--screen-dump", "screen.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  std::vector<std::string> expected;
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<std::string> page = ProbePage(frame);
    expected.insert(expected.end(), page.begin(), page.end());
    if (frame == 1) {
      expected.push_back("1 notify 2500 Hello from the probe");
      expected.push_back("1 sound NAV_RIGHT HUD_SHOP_SOUNDSET");
    }
  }
  EXPECT_EQ(Lines(game.Read("screen.txt")), expected);

  ASSERT_EQ(RunProbe(game, {"--frames", "1", "--screen-dump", "screen.txt"}).exitCode, 0);
  std::vector<std::string> appended = Lines(game.Read("screen.txt"));
  ASSERT_EQ(appended.size(), expected.size() + 6);
  EXPECT_EQ(appended.back(), "0 rect 0.8900 0.1838 0.2200 0.0500 120 95 95 200");
}

TEST(RunnerScreen, HeldKeyRepeatsAsAKeyboardDoes) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "the screen probe is a Linux library";
  }
  GameFolder game;
  // 16 ms frames from tick 100000: the key goes down at frame 2 (tick 100032).
  RunResult run = RunProbe(game, {"--frames", "60", "--hold", "0x65@2-50", "--press", "0x41@5"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> log = Lines(game.Read("probe-keys.log"));

  std::vector<std::string> messages;
  for (const std::string& line : log) {
    if (line.find(" msg 101 ") != std::string::npos) messages.push_back(line);
  }
  // Frame, key, previous-state flag, released flag, tick: repeats 500 ms after
  // the key-down and then every 33 ms, each at the first frame that reaches it.
  const std::vector<std::string> expected = {
      "2 msg 101 0 0 100032",  "34 msg 101 1 0 100544", "36 msg 101 1 0 100576", "38 msg 101 1 0 100608",
      "40 msg 101 1 0 100640", "42 msg 101 1 0 100672", "44 msg 101 1 0 100704", "46 msg 101 1 0 100736",
      "48 msg 101 1 0 100768", "50 msg 101 1 0 100800", "50 msg 101 1 1 100800",
  };
  EXPECT_EQ(messages, expected);

  // What the plugin's key queries answer: frame, key, IsKeyDown, IsKeyJustUp.
  auto has = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  for (const char* line : {"2 state 101 1 0", "33 state 101 1 0", "49 state 101 1 0", "50 state 101 0 1",
                           "56 state 101 0 1", "57 state 101 0 0"}) {
    EXPECT_TRUE(has(line)) << line;
  }
  // --press is unchanged: a key-down, and the key-up one frame later.
  EXPECT_TRUE(has("5 msg 65 0 0 100080"));
  EXPECT_TRUE(has("6 msg 65 1 1 100096"));
}

Pixel Background() { return Pixel{92, 100, 108}; }

Pixel Over(int red, int green, int blue, int alpha, Pixel under) {
  return Pixel{Blend(red, alpha, under.red), Blend(green, alpha, under.green), Blend(blue, alpha, under.blue)};
}

TEST(RunnerScreen, ScreenshotShowsTheFramesRectanglesAndLiveNotifications) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "the screen probe is a Linux library";
  }
  GameFolder game;
  RunResult run = RunProbe(game, {"--frames", "200", "--screenshot", "2:early.png", "--screenshot", "199:late.png"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  Picture early(game.Path() + "/early.png");
  Picture late(game.Path() + "/late.png");
  ASSERT_EQ(early.Width(), 1920);
  ASSERT_EQ(early.Height(), 1080);
  ASSERT_EQ(late.Width(), 1920);

  // The Right menu spans x 1497.6..1920; the title y 54..118.8, the rows
  // 118.8..172.8 and 171.45..225.45 (each row overlaps the one above).
  const Pixel title{0, 0, 0};
  const Pixel row = Over(70, 70, 70, 150, Background());
  const Pixel selected = Over(120, 95, 95, 200, Background());
  struct Probe {
    int x, y;
    Pixel expected;
  };
  const Probe probes[] = {
      {1900, 60, title},      {1500, 116, title},   {1900, 150, row},          {1900, 220, selected},
      {1494, 150, Background()}, {1900, 50, Background()}, {1900, 228, Background()},
  };
  for (const Picture* picture : {&early, &late}) {
    for (const Probe& p : probes) {
      Pixel seen = picture->At(p.x, p.y);
      EXPECT_TRUE(Near(seen, p.expected)) << p.x << "," << p.y << ": " << seen.red << " " << seen.green << " " << seen.blue;
    }
  }
  // Posted at frame 1 for 2500 ms: on screen at frame 2, gone by frame 199 (3168 ms later).
  EXPECT_TRUE(Near(early.At(380, 175), Over(0, 0, 0, 200, Background())));
  EXPECT_TRUE(Near(late.At(380, 175), Background()));
}

TEST(RunnerScreen, HelpAndBadRequests) {
  if (WindowsBuild()) {
    GTEST_SKIP() << "the screen probe is a Linux library";
  }
  GameFolder game;
  RunResult help = RunProbe(game, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  ASSERT_FALSE(help.lines.empty());
  EXPECT_EQ(help.lines[0].rfind("usage: tarvik-host", 0), 0u) << help.output;
  for (const char* flag : {"--press VK@FRAME", "--hold VK@FROM-TO", "--screen-dump FILE", "--screenshot FRAME:FILE.png"}) {
    EXPECT_GE(help.Find(flag), 0) << flag;
  }
  EXPECT_FALSE(game.Exists("probe-keys.log")) << "--help runs no plugin";

  RunResult backwards = RunProbe(game, {"--hold", "0x65@9-3"});
  EXPECT_EQ(backwards.exitCode, 2);
  EXPECT_GE(backwards.Find("bad key hold 0x65@9-3"), 0) << backwards.output;

  RunResult unseen = RunProbe(game, {"--frames", "3", "--screenshot", "3:never.png"});
  EXPECT_EQ(unseen.exitCode, 1);
  EXPECT_GE(unseen.Find("frame 3 was not run, no picture never.png"), 0) << unseen.output;
  EXPECT_FALSE(game.Exists("never.png"));
}

}  // namespace
