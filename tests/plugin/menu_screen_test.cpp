// The menu as a player drives it: key presses and held keys through the
// runner, checked against the runner's screen dump and a picture of a frame.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "game_folder.h"
#include "png_pixels.h"

namespace {

constexpr const char kScript[] = "return { OnTick = function() end }";
const std::string kF7 = "118", kNumpad0 = "0x60", kNumpad2 = "0x62", kNumpad5 = "0x65";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The dump's lines of one frame, without the frame number.
std::vector<std::string> FrameLines(const std::vector<std::string>& dump, int frame) {
  std::vector<std::string> lines;
  std::string prefix = std::to_string(frame) + " ";
  for (const std::string& line : dump) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// The frames with a line of this kind ("sound", "notify", ...).
std::vector<int> FramesWith(const std::vector<std::string>& dump, const std::string& kind) {
  std::vector<int> frames;
  for (const std::string& line : dump) {
    std::istringstream fields(line);
    int frame;
    std::string what;
    fields >> frame >> what;
    if (what == kind) frames.push_back(frame);
  }
  return frames;
}

// The texts a frame drew, highlighted ones (black text) marked with ">".
std::vector<std::string> Texts(const std::vector<std::string>& dump, int frame) {
  std::vector<std::string> texts;
  const std::regex text(R"(text \S+ \S+ \S+ (\d+) (\d+) (\d+) (\d+) (.*))");
  for (const std::string& line : FrameLines(dump, frame)) {
    std::smatch m;
    if (!std::regex_match(line, m, text)) continue;
    bool highlighted = m[1] == "0" && m[2] == "0" && m[3] == "0";
    texts.push_back((highlighted ? ">" : "") + m[5].str());
  }
  return texts;
}

std::vector<std::string> Press(const std::vector<std::pair<std::string, int>>& keys) {
  std::vector<std::string> arguments;
  for (auto [key, frame] : keys) {
    arguments.push_back("--press");
    arguments.push_back(key + "@" + std::to_string(frame));
  }
  return arguments;
}

// A player's game folder holds a native database: without one its notice
// would be on screen too.
void GiveDatabase(const GameFolder& game) {
  if (!game.Exists("Tarvik/Natives.json")) game.Write("Tarvik/Natives.json", "{}");
}

RunResult RunMenu(const GameFolder& game, int frames, std::vector<std::string> arguments) {
  GiveDatabase(game);
  arguments.insert(arguments.begin(), {"--frames", std::to_string(frames), "--screen-dump", "screen.txt"});
  return game.Run(arguments);
}

TEST(MenuScreen, MainPageDrawnExactly) {
  GameFolder game;
  RunResult run = RunMenu(game, 4, Press({{kF7, 2}}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> dump = Lines(game.Read("screen.txt"));
  EXPECT_TRUE(FrameLines(dump, 2).empty());
  const std::vector<std::string> page = {
      "sound NAV_RIGHT HUD_SHOP_SOUNDSET",
      "text 0.0100 0.0633 0.4800 187 50 50 200 Tarvik v0.2.0",
      "rect 0.1100 0.0800 0.2200 0.0600 0 0 0 255",
      "text 0.0100 0.1211 0.4000 0 0 0 200 Scripts",
      "rect 0.1100 0.1350 0.2200 0.0500 120 95 95 200",
      "text 0.0100 0.1699 0.4000 255 255 255 150 Refresh scripts",
      "rect 0.1100 0.1838 0.2200 0.0500 70 70 70 150",
      "text 0.0100 0.2186 0.4000 255 255 255 150 Settings",
      "rect 0.1100 0.2325 0.2200 0.0500 70 70 70 150",
      "text 0.1925 0.2218 0.4000 255 255 255 75 *",
      "text 0.0100 0.2674 0.4000 255 255 255 150 About",
      "rect 0.1100 0.2812 0.2200 0.0500 70 70 70 150",
      "text 0.1925 0.2705 0.4000 255 255 255 75 *",
  };
  EXPECT_EQ(FrameLines(dump, 3), page);
}

TEST(MenuScreen, WalkIntoAScriptPageAndBack) {
  GameFolder game;
  game.Script("A.lua", kScript);
  game.Script("b.lua", kScript);
  RunResult run = RunMenu(game, 62,
                          Press({{kF7, 2}, {kNumpad5, 8}, {kNumpad2, 18}, {kNumpad5, 28}, {kNumpad2, 38},
                                 {kNumpad5, 48}, {kNumpad0, 58}}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> dump = Lines(game.Read("screen.txt"));
  EXPECT_EQ(FramesWith(dump, "sound"), (std::vector<int>{3, 8, 18, 28, 38, 48, 58}));
  const std::regex allScripts(R"(All scripts: [0-9]+\.[0-9]{3} ms per frame)");
  const std::regex time(R"(Time: [0-9]+\.[0-9]{3} ms per frame)");
  std::vector<std::string> list = Texts(dump, 9);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list, (std::vector<std::string>{"Scripts list", ">A.lua", "b.lua", list[3]}));
  EXPECT_TRUE(std::regex_match(list[3], allScripts)) << list[3];
  EXPECT_EQ(Texts(dump, 19), (std::vector<std::string>{"Scripts list", "A.lua", ">b.lua", Texts(dump, 19)[3]}));
  std::vector<std::string> page = Texts(dump, 29);
  ASSERT_EQ(page.size(), 10u);
  EXPECT_EQ(page, (std::vector<std::string>{"b.lua", ">Status: enabled, no errors", "Usage: [press to update] KB",
                                            "Toggle", "Reload", "Unload", page[6], "Threads: 0", "Profile 10 s",
                                            "Keys"}));
  EXPECT_TRUE(std::regex_match(page[6], time)) << page[6];
  std::vector<std::string> measured = Texts(dump, 49);
  ASSERT_EQ(measured.size(), 10u);
  EXPECT_TRUE(std::regex_match(measured[2], std::regex(R"(>Usage: [0-9]+\.[0-9]{6} KB)"))) << measured[2];
  // Back: the list beneath the script page, with its highlight.
  std::vector<std::string> back = Texts(dump, 59);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back, (std::vector<std::string>{"Scripts list", "A.lua", ">b.lua", back[3]}));
  EXPECT_TRUE(FramesWith(dump, "notify").empty());
}

// The time rows measure real time: scripts that take 3 ms of it each frame
// show about that on both rows. The rows' clock and the script's agree to
// within a thousandth, and a busy machine only adds to what a frame takes.
TEST(MenuScreen, TimeRowsShowWhatTheScriptsTake) {
  const double least = 2.99;
  GameFolder game;
  game.Script("slow.lua", std::string(kRealTimeSpin) + R"(
    return { OnTick = function() spin_real_time(0.003) end })");
  RunResult run = RunMenu(game, 30, Press({{kF7, 2}, {kNumpad5, 8}, {kNumpad5, 18}}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> dump = Lines(game.Read("screen.txt"));
  const std::regex figure(R"((All scripts|>Time): ([0-9]+\.[0-9]{3}) ms per frame)");
  std::smatch m;
  std::vector<std::string> list = Texts(dump, 12);
  ASSERT_FALSE(list.empty());
  ASSERT_TRUE(std::regex_match(list.back(), m, figure)) << list.back();
  EXPECT_GE(std::stod(m[2]), least) << list.back();
  // Down to the page's last row, which stays as it was when selected.
  std::vector<std::string> page = Texts(dump, 22);
  ASSERT_EQ(page.size(), 10u);
  std::string time = page[6];
  ASSERT_TRUE(std::regex_match(time, m, std::regex(R"(Time: ([0-9]+\.[0-9]{3}) ms per frame)"))) << time;
  EXPECT_GE(std::stod(m[1]), least) << time;
}

TEST(MenuScreen, HeldKeyMovesEveryHundredAndFiftyMilliseconds) {
  GameFolder game;
  RunResult run = RunMenu(game, 62, {"--press", kF7 + "@2", "--hold", kNumpad2 + "@10-60"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> dump = Lines(game.Read("screen.txt"));
  // 16 ms frames: the highlight moves at the first frame 150 ms after the last move.
  EXPECT_EQ(FramesWith(dump, "sound"), (std::vector<int>{3, 10, 20, 30, 40, 50}));
  const std::pair<int, const char*> highlighted[] = {
      {9, ">Scripts"}, {11, ">Refresh scripts"}, {21, ">Settings"}, {31, ">About"}, {41, ">Scripts"}, {61, ">Refresh scripts"}};
  for (auto [frame, text] : highlighted) {
    std::vector<std::string> texts = Texts(dump, frame);
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << "frame " << frame;
  }
}

TEST(MenuScreen, MessagesAreNotificationsAndTheHotkeyClosesEveryPage) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"menu_position": 2})");
  // An empty folder has no listing to start: the refresh would report a failure.
  game.Script("A.lua", kScript);
  // Refresh scripts; Settings; three rows down with a fourth press too early; F7.
  RunResult run = RunMenu(game, 80,
                          Press({{kF7, 2}, {kNumpad2, 8}, {kNumpad5, 18}, {kNumpad2, 28}, {kNumpad5, 38},
                                 {kNumpad2, 48}, {kNumpad2, 58}, {kNumpad2, 68}, {kNumpad2, 69}, {kF7, 70}}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> dump = Lines(game.Read("screen.txt"));
  EXPECT_EQ(FrameLines(dump, 18).back(), "notify 2500 Scripts list updated");
  EXPECT_EQ(Texts(dump, 39).front(), "Tarvik Settings");
  EXPECT_EQ(FrameLines(dump, 39)[1], "rect 0.8900 0.0800 0.2200 0.0600 0 0 0 255") << "at the right edge";
  // The last down press came within the delay and did nothing.
  std::vector<std::string> texts = Texts(dump, 70);
  EXPECT_NE(std::find(texts.begin(), texts.end(), ">Change menu position"), texts.end());
  EXPECT_FALSE(FrameLines(dump, 71).empty()) << "the hotkey's sound";
  EXPECT_EQ(FrameLines(dump, 71), std::vector<std::string>{"sound NAV_RIGHT HUD_SHOP_SOUNDSET"});
  EXPECT_TRUE(FrameLines(dump, 79).empty()) << "closed";
}

// The picture of a frame shows the menu's rectangles where the game puts them,
// and its title's text. The Windows runner draws it without cairo.
TEST(MenuScreen, ScreenshotShowsTheMenuRectangles) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"menu_position": 1})");
  GiveDatabase(game);
  RunResult run = game.Run({"--frames", "6", "--press", kF7 + "@2", "--screenshot", "5:menu.png"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  Picture picture(game.Path() + "/menu.png");
  ASSERT_EQ(picture.Width(), 1920);
  ASSERT_EQ(picture.Height(), 1080);
  const Pixel background{92, 100, 108};
  auto over = [&](int r, int g, int b, int a) {
    return Pixel{Blend(r, a, background.red), Blend(g, a, background.green), Blend(b, a, background.blue)};
  };
  struct Probe {
    const char* what;
    double x, y;
    Pixel want;
  };
  // Away from the texts: 0.17 right of the left edge 0.39, halfway down each row.
  const Probe probes[] = {
      {"title", 0.56, 0.10, {0, 0, 0}},
      {"highlighted Scripts", 0.56, 0.135, over(120, 95, 95, 200)},
      {"Refresh scripts", 0.56, 0.11 + 0.04875 + 0.025, over(70, 70, 70, 150)},
      {"About", 0.56, 0.11 + 3 * 0.04875 + 0.025, over(70, 70, 70, 150)},
      {"below the menu", 0.56, 0.11 + 4 * 0.04875 + 0.03, background},
      {"left of the menu", 0.38, 0.135, background},
      {"right of the menu", 0.62, 0.135, background},
      {"inside the right edge", 0.605, 0.135, over(120, 95, 95, 200)},
  };
  for (const Probe& probe : probes) {
    Pixel seen = picture.At(static_cast<int>(probe.x * 1920), static_cast<int>(probe.y * 1080));
    EXPECT_TRUE(Near(seen, probe.want)) << probe.what << ": " << seen.red << "," << seen.green << "," << seen.blue
                                        << " instead of " << probe.want.red << "," << probe.want.green << ","
                                        << probe.want.blue;
  }
  // "Tarvik v0.2.0" from its top-left corner (0.40, 0.0633), 31 pixels to the
  // em: the inside of its strokes has the text's colour over the black title.
  const Pixel titleText{Blend(187, 200, 0), Blend(50, 200, 0), Blend(50, 200, 0)};
  int inked = 0;
  for (int y = 68; y < 110; ++y) {
    for (int x = 768; x < 1000; ++x) inked += Near(picture.At(x, y), titleText);
  }
  EXPECT_GE(inked, 300) << "title text pixels";
  EXPECT_LE(inked, 232 * 42 / 2) << "title text pixels";
}

}  // namespace

namespace {

// Fails at every tick, at line 3 of its file.
constexpr const char kFailingTick[] = "local state = nil\nreturn { OnTick = function()\n  return state.value\nend }";
constexpr const char kFailingTickNotice[] = "bad.lua: 3: attempt to index upvalue 'state' (a nil value)";

// The notices of the dump as "frame ms text".
std::vector<std::string> Notices(const std::vector<std::string>& dump) {
  std::vector<std::string> notices;
  for (const std::string& line : dump) {
    std::istringstream fields(line);
    std::string frame, kind;
    fields >> frame >> kind;
    if (kind == "notify") notices.push_back(frame + line.substr(line.find(" notify") + 7));
  }
  return notices;
}

}  // namespace

// A script that fails to load or to tick says so: a notice on screen, "!"
// before its name in the scripts list and "with errors" on its page.
TEST(MenuScreen, FailedScriptsAreShownAsFailed) {
  GameFolder game;
  game.Script("bad.lua", kFailingTick);
  game.Script("broken.lua", "return {");
  game.Script("ok.lua", kScript);
  RunResult run = RunMenu(game, 32, Press({{kF7, 2}, {kNumpad5, 8}, {kNumpad2, 18}, {kNumpad5, 28}}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> dump = Lines(game.Read("screen.txt"));
  EXPECT_EQ(Notices(dump), (std::vector<std::string>{"0 5000 broken.lua: 1: unexpected symbol near '<eof>'",
                                                     std::string("0 5000 ") + kFailingTickNotice}));
  std::vector<std::string> list = Texts(dump, 9);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end() - 1),
            (std::vector<std::string>{"Scripts list", ">! bad.lua", "! broken.lua", "ok.lua"}));
  std::vector<std::string> page = Texts(dump, 29);
  ASSERT_GE(page.size(), 2u);
  EXPECT_EQ(page[0], "broken.lua") << "the page's title is the name alone";
  EXPECT_EQ(page[1], ">Status: disabled, with errors");
}

// A script that fails again and again shows one notice in 10 s: here it is
// enabled again at 4.8 s, 5.8 s and 10.8 s after its first failure (frames
// of 100 ms), and fails at once each time.
TEST(MenuScreen, AFailingScriptShowsOneNoticeInTenSeconds) {
  GameFolder game;
  game.Script("bad.lua", kFailingTick);
  // Scripts list, bad.lua's page, down to Toggle, then Toggle three times.
  RunResult run = RunMenu(game, 112,
                          {"--frame-ms", "100", "--press", kF7 + "@2", "--press", kNumpad5 + "@8", "--press",
                           kNumpad5 + "@18", "--press", kNumpad2 + "@28", "--press", kNumpad2 + "@38", "--press",
                           kNumpad5 + "@48", "--press", kNumpad5 + "@58", "--press", kNumpad5 + "@108"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count("attempt to index upvalue 'state'"), 4) << "every failure is logged";
  EXPECT_EQ(Notices(Lines(game.Read("screen.txt"))),
            (std::vector<std::string>{std::string("0 5000 ") + kFailingTickNotice,
                                      std::string("108 5000 ") + kFailingTickNotice}));
}

// notify_script_errors is stored in Settings.json, on by default; off, it
// keeps the screen free of notices, while the log still has every error.
TEST(MenuScreen, NoticesOfScriptErrorsFollowTheirSetting) {
  for (bool on : {true, false}) {
    GameFolder game;
    if (!on) game.Write("Tarvik/Settings.json", R"({"notify_script_errors": false})");
    game.Script("bad.lua", kFailingTick);
    RunResult run = RunMenu(game, 4, {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Notices(Lines(game.Read("screen.txt"))).size(), on ? 1u : 0u) << on;
    EXPECT_EQ(run.Count("attempt to index upvalue 'state'"), 1) << on;
    std::string settings = game.Read("Tarvik/Settings.json");
    EXPECT_NE(settings.find(on ? "\"notify_script_errors\": true" : "\"notify_script_errors\": false"),
              std::string::npos)
        << settings;
  }
}

// Names the file system allows but a screen line does not take: the longest
// name, a line break and bytes that are not UTF-8. Rows and titles stay
// inside the menu, records stay one line, and the screenshot is drawn.
TEST(MenuScreen, OddScriptNamesFitTheirRows) {
  if (WindowsBuild()) GTEST_SKIP() << "Windows file names hold neither line breaks nor these bytes";
  GameFolder game;
  const std::string longest = std::string(251, 'a') + ".lua";
  game.Script(longest, kScript);
  game.Script("bad\xff.lua", kScript);
  game.Script("two\nlines.lua", kScript);
  RunResult run = RunMenu(game, 22, {"--press", kF7 + "@2", "--press", kNumpad5 + "@8", "--press", kNumpad5 + "@18",
                                     "--screenshot", "9:list.png", "--screenshot", "19:page.png"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> dump = Lines(game.Read("screen.txt"));
  std::vector<std::string> list = Texts(dump, 9);
  ASSERT_EQ(list.size(), 5u);
  // The dump writes a backslash as "\\": the row shows "two\nlines.lua" with a
  // backslash and an "n", on one line.
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end() - 1),
            (std::vector<std::string>{"Scripts list", ">aaaaaaaaaaaa...aaaaaaa.lua", "bad\xff.lua",
                                      "two\\\\nlines.lua"}));
  std::vector<std::string> page = Texts(dump, 19);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page[0], "aaaaaaaaa...aaaaa.lua");
  EXPECT_GE(run.Find(PluginPath("Scripts/two\\nlines.lua") + " loaded"), 0) << run.output;
  EXPECT_EQ(run.Find("lines.lua loaded"), run.Find("two\\nlines.lua loaded")) << "one record, on one line";

  // Nothing is drawn right of the menu, which ends at x 422 of 1920.
  for (const char* file : {"list.png", "page.png"}) {
    Picture picture(game.Path() + "/" + file);
    ASSERT_EQ(picture.Width(), 1920) << file;
    int drawn = 0;
    for (int y = 54; y < 300; ++y) {
      for (int x = 430; x < 1920; ++x) drawn += !Near(picture.At(x, y), Pixel{92, 100, 108}, 0);
    }
    EXPECT_EQ(drawn, 0) << file;
  }
}
