// A held key's message timeline (--hold), checked message by message and
// against the key states the plugin's queries report for it; and the
// runner's flags for holds, the screen dump, pictures and help.
#include <gtest/gtest.h>

#include <map>

#include "core/key_states.h"
#include "host/key_hold.h"
#include "host/runner_options.h"

namespace {

// Frame -> the messages of that frame, as "D" (first key-down), "R" (repeat), "U" (key-up).
std::map<std::uint64_t, std::string> Timeline(const KeyHold& hold, DWORD frameMs, std::uint64_t frames) {
  std::map<std::uint64_t, std::string> timeline;
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    for (const host::KeyMessage& m : HoldMessagesAt(hold, frame, frameMs)) {
      EXPECT_EQ(m.key, hold.key);
      EXPECT_EQ(m.wasDownBefore, m.up || timeline[frame].size() + frame > hold.from)
          << "only the first key-down has the previous-state flag clear";
      timeline[frame] += m.up ? "U" : (m.wasDownBefore ? "R" : "D");
    }
    if (timeline[frame].empty()) timeline.erase(frame);
  }
  return timeline;
}

TEST(KeyHold, MessagesFollowTheKeyboardsRepeat) {
  struct Case {
    const char* what;
    KeyHold hold;
    DWORD frameMs;
    std::map<std::uint64_t, std::string> timeline;
  };
  const Case cases[] = {
      // Repeats at 500, 533, 566, ... ms, delivered at the first frame whose tick reaches them.
      {"16 ms frames", {0x65, 2, 50}, 16,
       {{2, "D"}, {34, "R"}, {36, "R"}, {38, "R"}, {40, "R"}, {42, "R"}, {44, "R"}, {46, "R"}, {48, "R"}, {50, "RU"}}},
      {"released before the repeat delay", {0x65, 0, 31}, 16, {{0, "D"}, {31, "U"}}},
      {"a repeat due at the release is not sent", {0x65, 0, 5}, 100, {{0, "D"}, {5, "U"}}},
      {"several repeats in a long frame", {0x65, 0, 7}, 100, {{0, "D"}, {5, "R"}, {6, "RRR"}, {7, "RRRU"}}},
      {"down and up in one frame", {0x0D, 3, 3}, 16, {{3, "DU"}}},
      {"a clock that never moves repeats nothing", {0x65, 1, 40}, 0, {{1, "D"}, {40, "U"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Timeline(c.hold, c.frameMs, 60), c.timeline) << c.what;
}

// Feeds the hold to the plugin's key-state table frame by frame and reads
// back what the plugin's queries answer in each frame.
TEST(KeyHold, ThePluginSeesTheKeyHeldUntilItsRelease) {
  constexpr DWORD kKey = 0x68;
  constexpr DWORD kStart = 100000;
  constexpr DWORD kFrameMs = 16;
  const KeyHold hold{kKey, 10, 420};  // 6560 ms: longer than the 5000 ms down window
  ResetKeyState(kKey);
  for (std::uint64_t frame = 0; frame < 440; ++frame) {
    PlatformSetTickCount(static_cast<DWORD>(kStart + frame * kFrameMs));
    for (const host::KeyMessage& m : HoldMessagesAt(hold, frame, kFrameMs)) {
      OnKeyboardMessage(m.key, 1, 0, FALSE, FALSE, m.wasDownBefore, m.up);
    }
    bool held = frame >= hold.from && frame < hold.to;
    ASSERT_EQ(IsKeyDown(kKey), held) << "frame " << frame;
    bool justReleased = frame >= hold.to && (frame - hold.to) * kFrameMs < 100;
    ASSERT_EQ(IsKeyJustUp(kKey, false), justReleased) << "frame " << frame;
    if (frame == hold.from + 40) {
      EXPECT_EQ(KeyStates[kKey].wasDownBefore.load(), TRUE) << "a repeat was recorded";
    }
  }
  ResetKeyState(kKey);
  PlatformUseSystemTickCount();
}

bool Parse(std::vector<std::string> words, RunnerOptions& options, std::string& error) {
  words.insert(words.begin(), "tarvik-host");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  return ParseRunnerOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(RunnerOptions, HoldsDumpsPicturesAndHelp) {
  RunnerOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--hold", "0x65@3-40", "--hold", "13@7-7", "--screen-dump", "screen.txt", "--screenshot",
                     "12:menu.png", "--screenshot", "0:first.png"},
                    options, error))
      << error;
  ASSERT_EQ(options.holds.size(), 2u);
  EXPECT_EQ(options.holds[0].key, 0x65u);
  EXPECT_EQ(options.holds[0].from, 3u);
  EXPECT_EQ(options.holds[0].to, 40u);
  EXPECT_EQ(options.holds[1].key, 13u);
  EXPECT_EQ(options.screenDumpFile, "screen.txt");
  ASSERT_EQ(options.screenshots.size(), 2u);
  EXPECT_EQ(options.screenshots[0].frame, 12u);
  EXPECT_EQ(options.screenshots[0].file, "menu.png");
  EXPECT_FALSE(options.help);

  RunnerOptions help;
  EXPECT_TRUE(Parse({"--frames", "3", "--help"}, help, error));
  EXPECT_TRUE(help.help);

  const std::vector<std::vector<std::string>> bad = {
      {"--hold", "0x65@40-3"}, {"--hold", "0x65@3"},    {"--hold", "0x65-3@4"}, {"--hold", "@1-2"},
      {"--hold", "1@-2"},      {"--screenshot", "menu.png"}, {"--screenshot", "3:"}, {"--screenshot", "x:a.png"},
      {"--screen-dump"},
  };
  for (const std::vector<std::string>& words : bad) {
    RunnerOptions rejected;
    EXPECT_FALSE(Parse(words, rejected, error)) << words[0] << " " << (words.size() > 1 ? words[1] : "");
  }
}

}  // namespace
