// The menu in the whole plugin: the hotkey opens and closes it with a sound
// each time, the position setting applies from the start, and a newer release
// found by the start-up check opens the update notice once the check is in.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "game_folder.h"
#include "local_server.h"

namespace {

constexpr const char kPlaySound[] = "0x67C540AA08E4A6F5";
constexpr const char kDrawText[] = "0xD79334A4BB99BAD1";
constexpr const char kDrawRect[] = "0x405224591DF02025";

struct TraceLine {
  int frame;
  std::string hash;
  std::vector<std::uint64_t> slots;
};

std::vector<TraceLine> ReadTrace(const GameFolder& game) {
  std::vector<TraceLine> lines;
  std::istringstream trace(game.Read("natives.trace"));
  for (std::string line; std::getline(trace, line);) {
    std::istringstream fields(line);
    TraceLine entry;
    fields >> entry.frame >> entry.hash;
    for (std::string slot; fields >> slot;) entry.slots.push_back(std::stoull(slot, nullptr, 16));
    lines.push_back(entry);
  }
  return lines;
}

// Calls of one native per frame.
std::map<int, int> PerFrame(const std::vector<TraceLine>& trace, const std::string& hash) {
  std::map<int, int> counts;
  for (const TraceLine& line : trace) {
    if (line.hash == hash) ++counts[line.frame];
  }
  return counts;
}

float SlotFloat(std::uint64_t slot) {
  auto bits = static_cast<std::uint32_t>(slot);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(Menu, HotkeyTogglesTheMenuWithASoundEachTime) {
  GameFolder game;
  // F7 down at frame 2 and up at 3: the menu opens at 3. Down again at 6,
  // up at 7: it closes at 7.
  RunResult run = game.Run({"--frames", "10", "--trace-natives", "natives.trace", "--press", "118@2", "--press", "118@6"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("Tarvik menu initialized"), 0) << run.output;
  std::vector<TraceLine> trace = ReadTrace(game);
  EXPECT_EQ(PerFrame(trace, kPlaySound), (std::map<int, int>{{3, 1}, {7, 1}}));
  // The main page: its title and four rows, two of them with the "*" marker.
  EXPECT_EQ(PerFrame(trace, kDrawText), (std::map<int, int>{{3, 7}, {4, 7}, {5, 7}, {6, 7}}));
  EXPECT_EQ(PerFrame(trace, kDrawRect), (std::map<int, int>{{3, 5}, {4, 5}, {5, 5}, {6, 5}}));
}

TEST(Menu, PositionSettingAppliesAtStartUp) {
  const std::pair<const char*, float> cases[] = {{"0", 0.11f}, {"1", 0.5f}, {"2", 0.89f}, {"5", 0.89f}};
  for (auto [setting, centre] : cases) {
    GameFolder game;
    game.Write("Tarvik/Settings.json", std::string(R"({"menu_position": )") + setting + "}");
    RunResult run = game.Run({"--frames", "3", "--trace-natives", "natives.trace", "--press", "118@0"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<TraceLine> trace = ReadTrace(game);
    int rects = 0;
    for (const TraceLine& line : trace) {
      if (line.hash != kDrawRect) continue;
      ++rects;
      ASSERT_EQ(line.slots.size(), 10u);
      EXPECT_NEAR(SlotFloat(line.slots[0]), centre, 1e-6) << "position " << setting;
    }
    EXPECT_EQ(rects, 10) << "frames 1 and 2 of the main page, position " << setting;
  }
}

TEST(Menu, NewerReleaseAtStartUpOpensTheUpdateNotice) {
  if (!LibcurlAvailable()) {
    GTEST_SKIP() << "no libcurl for this build";
  }
  LocalServer server;
  ASSERT_TRUE(server.Started()) << server.Log();
  server.Reply("/tags", {200, {}, R"([{"name": "v0.3.0"}, {"name": "v0.2.0"}])"});
  server.Reply("/natives.json", {304, {}, ""});
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"auto_updates": true})");
  game.Write("Tarvik/Natives.json", "{}");  // no notice of a missing database
  game.PaceFrames(5);
  constexpr int kFrames = 300;
  RunResult run = game.Run({"--frames", std::to_string(kFrames), "--trace-natives", "natives.trace", "--screen-dump",
                            "screen.txt"},
                           {"TARVIK_TAGS_URL=" + server.Url("/tags"), "TARVIK_NATIVEDB_URL=" + server.Url("/natives.json")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("Tarvik updater:"), -1) << run.output;
  int menu = run.Find("Tarvik menu initialized");
  EXPECT_GT(menu, run.Find("Logger initialized")) << run.output;
  EXPECT_GT(run.Find("Starting updates checker..."), menu) << run.output;
  EXPECT_GE(run.Find("Updates checker finished"), 0) << run.output;
  std::vector<TraceLine> trace = ReadTrace(game);
  // The notice, a title and one row, drawn in every frame from the one where
  // the check's result came in, to the last.
  std::map<int, int> texts = PerFrame(trace, kDrawText);
  ASSERT_FALSE(texts.empty());
  int shown = texts.begin()->first;
  std::map<int, int> expected;
  for (int frame = shown; frame < kFrames; ++frame) expected[frame] = 2;
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(PerFrame(trace, kPlaySound), (std::map<int, int>{}));
  std::istringstream dump(game.Read("screen.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(dump, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u * (kFrames - shown)) << game.Read("screen.txt");
  const std::string frame = std::to_string(shown);
  EXPECT_EQ(lines[0], frame + " text 0.0100 0.0633 0.4800 187 50 50 200 Tarvik update v0.3.0 found!");
  EXPECT_EQ(lines[2], frame + " text 0.0100 0.1211 0.4000 0 0 0 200 Open download page");
}

}  // namespace
