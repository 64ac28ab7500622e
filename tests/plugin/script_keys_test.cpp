// Keys that scripts declare with tarvik.key: read like misc's key queries,
// bound by the player on the script page's Keys page, kept in Settings.json
// across restarts and reloads, with the menu's own keys refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_folder.h"

namespace {

const std::string kF7 = "118", kNumpad2 = "0x62", kNumpad5 = "0x65", kNumpad8 = "0x68";
const std::string kSpace = "0x20", kF = "0x46", kA = "0x41", kBackspace = "0x08", kControl = "0x11";

// Declares jump (Space) and fire (F) and reports, with the host's frame
// number, every press, release and frame held of jump.
const char kBinder[] = R"(
  local jump = tarvik.key("jump", VK_SPACE)
  local fire = tarvik.key("fire", VK_F)
  local frame = -1
  print("codes " .. jump:code() .. " " .. fire:code())
  return { OnTick = function()
    frame = frame + 1
    if jump:pressed() then print("jump pressed " .. frame .. " on " .. jump:code()) end
    if jump:down() then print("jump down " .. frame) end
    if jump:released() then print("jump released " .. frame) end
  end }
)";

std::vector<std::string> Press(const std::string& key, int frame) { return {"--press", key + "@" + std::to_string(frame)}; }

// Opens the menu, the scripts list, the first script's page and, from its
// last row (Keys, one up from the first), the Keys page, open from frame 39;
// then selects the page's first row at frame 48.
std::vector<std::string> SelectFirstKey(const std::string& hotkey = kF7) {
  std::vector<std::string> keys;
  const std::pair<const std::string*, int> steps[] = {
      {&hotkey, 2}, {&kNumpad5, 8}, {&kNumpad5, 18}, {&kNumpad8, 28}, {&kNumpad5, 38}, {&kNumpad5, 48}};
  for (const auto& [key, frame] : steps) {
    std::vector<std::string> press = Press(*key, frame);
    keys.insert(keys.end(), press.begin(), press.end());
  }
  return keys;
}

RunResult RunFrames(const GameFolder& game, int frames, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--frames", std::to_string(frames), "--frame-ms", "16", "--screen-dump",
                                        "screen.txt"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return game.Run(arguments);
}

RunResult RunFrames(const GameFolder& game, int frames, std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> more;
  for (const auto& part : parts) more.insert(more.end(), part.begin(), part.end());
  return RunFrames(game, frames, more);
}

// The texts the menu drew in that frame, in order.
std::vector<std::string> TextsAt(const GameFolder& game, int frame) {
  std::vector<std::string> texts;
  std::istringstream dump(game.Read("screen.txt"));
  for (std::string line; std::getline(dump, line);) {
    std::istringstream fields(line);
    int at = -1;
    std::string kind;
    fields >> at >> kind;
    if (at != frame || kind != "text") continue;
    std::string skipped;
    for (int i = 0; i < 7; ++i) fields >> skipped;
    std::string text;
    std::getline(fields, text);
    texts.push_back(text.empty() ? text : text.substr(1));
  }
  return texts;
}

bool Drew(const GameFolder& game, int frame, const std::string& text) {
  for (const std::string& drawn : TextsAt(game, frame)) {
    if (drawn == text) return true;
  }
  return false;
}

std::string Screen(const GameFolder& game, int frame) {
  std::string all;
  for (const std::string& text : TextsAt(game, frame)) all += "  " + text + "\n";
  return "frame " + std::to_string(frame) + ":\n" + all;
}

nlohmann::json SettingsOf(const GameFolder& game) {
  return nlohmann::json::parse(game.Read("Tarvik/Settings.json"), nullptr, false);
}

TEST(ScriptKeys, BoundThroughTheMenuAndKeptAcrossRestartsAndReloads) {
  GameFolder game;
  game.Write("Tarvik/Settings.json",
             R"({"mine": 1, "keys": {"other.lua": {"x": 5}, "binder.lua": {"old": 7}}})");
  game.Script("binder.lua", kBinder);
  // jump waits from frame 48 and takes F at 58; Space at 68 is no longer
  // jump's, F at 78 is.
  RunResult bound = RunFrames(game, 90, {SelectFirstKey(), Press(kF, 58), Press(kSpace, 68), Press(kF, 78)});
  ASSERT_EQ(bound.exitCode, 0) << bound.output;
  EXPECT_GE(bound.Find("codes 32 70"), 0) << bound.output;
  for (const char* row : {"Keys of binder.lua", "jump: VK_SPACE", "fire: VK_F"}) {
    EXPECT_TRUE(Drew(game, 47, row)) << row << "\n" << Screen(game, 47);
  }
  EXPECT_TRUE(Drew(game, 57, "jump: press a key (Backspace cancels)")) << Screen(game, 57);
  for (const char* row : {"jump: VK_F (also fire)", "fire: VK_F (also jump)"}) {
    EXPECT_TRUE(Drew(game, 60, row)) << row << "\n" << Screen(game, 60);
  }
  // The press that bound the key and its release were the menu's.
  EXPECT_EQ(bound.Count("jump pressed"), 1) << bound.output;
  EXPECT_GE(bound.Find("jump pressed 78 on 70"), 0) << bound.output;
  EXPECT_EQ(bound.Count("jump down"), 1) << bound.output;
  EXPECT_EQ(bound.Count("jump released"), 1) << bound.output;
  EXPECT_GE(bound.Find("jump released 79"), 0) << bound.output;

  nlohmann::json settings = SettingsOf(game);
  ASSERT_TRUE(settings.is_object()) << game.Read("Tarvik/Settings.json");
  EXPECT_EQ(settings["keys"], nlohmann::json::parse(R"({"other.lua": {"x": 5}, "binder.lua": {"old": 7, "jump": 70}})"));
  EXPECT_EQ(settings["mine"], 1);

  // Restarted: jump is on F from the start; Reload (row 3 of the script
  // page, selected at 86) keeps it there.
  RunResult restarted = RunFrames(game, 100,
                                  {Press(kSpace, 10), Press(kF, 20), Press(kF7, 30), Press(kNumpad5, 36),
                                   Press(kNumpad5, 46), Press(kNumpad2, 56), Press(kNumpad2, 66), Press(kNumpad2, 76),
                                   Press(kNumpad5, 86)});
  ASSERT_EQ(restarted.exitCode, 0) << restarted.output;
  EXPECT_EQ(restarted.Count("codes 70 70"), 2) << restarted.output;
  EXPECT_EQ(restarted.Count("jump pressed"), 1) << restarted.output;
  EXPECT_GE(restarted.Find("jump pressed 20 on 70"), 0) << restarted.output;
  EXPECT_EQ(SettingsOf(game)["keys"]["binder.lua"]["jump"], 70);
}

struct RefusalCase {
  const char* what;
  std::string settings;
  std::string hotkey;
  std::vector<std::string> keys;  // from frame 58 on, while jump waits
  const char* row;                // what jump's row shows at frame 60
};

TEST(ScriptKeys, MenuKeysAndTheHotkeyAreRefusedAndBackspaceCancels) {
  const RefusalCase cases[] = {
      {"a navigation key", "{}", kF7, Press(kNumpad2, 58), "jump: VK_SPACE (VK_NUMPAD2 is a menu key)"},
      {"Control", "{}", kF7, Press(kControl, 58), "jump: VK_SPACE (VK_CONTROL is a menu key)"},
      {"Backspace", "{}", kF7, Press(kBackspace, 58), "jump: VK_SPACE"},
      // Held, so that the menu stays open until the hotkey's release.
      {"the hotkey", "{}", kF7, {"--hold", kF7 + "@58-75"}, "jump: VK_SPACE (VK_F7 opens the menu)"},
      {"a hotkey of the settings", R"({"menu_hotkey": 120})", "120", {"--hold", "120@58-75"},
       "jump: VK_SPACE (VK_F9 opens the menu)"},
  };
  for (const RefusalCase& c : cases) {
    GameFolder game;
    game.Write("Tarvik/Settings.json", c.settings);
    game.Script("binder.lua", kBinder);
    // Selected again at 70: the highlight stayed on jump, and the page open.
    RunResult run = RunFrames(game, 80, {SelectFirstKey(c.hotkey), c.keys, Press(kNumpad5, 70)});
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    EXPECT_TRUE(Drew(game, 57, "jump: press a key (Backspace cancels)")) << c.what << "\n" << Screen(game, 57);
    EXPECT_TRUE(Drew(game, 60, c.row)) << c.what << "\n" << Screen(game, 60);
    EXPECT_TRUE(Drew(game, 60, "fire: VK_F")) << c.what << "\n" << Screen(game, 60);
    if (c.keys[0] == "--press") {
      EXPECT_TRUE(Drew(game, 72, "jump: press a key (Backspace cancels)")) << c.what << "\n" << Screen(game, 72);
    }
    EXPECT_FALSE(SettingsOf(game).contains("keys")) << c.what << "\n" << game.Read("Tarvik/Settings.json");
    EXPECT_EQ(run.Find("jump pressed"), -1) << c.what << "\n" << run.output;
  }
}

TEST(ScriptKeys, MistypedBindingsAreNamedAndLeftAsTheyAre) {
  GameFolder game;
  const char kMistyped[] = R"({"keys": {"binder.lua": {"jump": "space", "fire": 300}, "other.lua": 5}})";
  game.Write("Tarvik/Settings.json", kMistyped);
  game.Script("binder.lua", kBinder);
  RunResult run = RunFrames(game, 5, std::vector<std::string>{});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("codes 32 70"), 0) << run.output;
  for (const char* entry : {R"(WARNING [default] Settings.json: "keys"."binder.lua"."jump" is not a key code from 1 to 254)",
                            R"(WARNING [default] Settings.json: "keys"."binder.lua"."fire" is not a key code from 1 to 254)"}) {
    EXPECT_EQ(run.Count(entry), 1) << entry << "\n" << run.output;
  }
  EXPECT_EQ(SettingsOf(game)["keys"], nlohmann::json::parse(kMistyped)["keys"]);

  // "keys" or the script's entry mistyped: a binding holds for the run, is
  // not saved, and the row says so.
  const std::pair<const char*, const char*> aboveTheKey[] = {
      {R"({"keys": 5})", R"(Settings.json: "keys" is not an object of scripts)"},
      {R"({"keys": {"binder.lua": [1], "other.lua": {"x": 5}}})", R"(Settings.json: "keys"."binder.lua" is not an object of keys)"},
  };
  for (const auto& [settings, warning] : aboveTheKey) {
    game.Write("Tarvik/Settings.json", settings);
    RunResult unsaved = RunFrames(game, 90, {SelectFirstKey(), Press(kF, 58), Press(kF, 78)});
    ASSERT_EQ(unsaved.exitCode, 0) << unsaved.output;
    EXPECT_EQ(unsaved.Count(std::string("WARNING [default] ") + warning), 2) << settings << "\n" << unsaved.output;
    EXPECT_GE(unsaved.Find(R"(WARNING [default] Settings.json: "keys"."binder.lua"."jump" is not saved)"), 0)
        << settings << "\n" << unsaved.output;
    EXPECT_TRUE(Drew(game, 60, "jump: VK_F (also fire) (not saved, see the log)")) << settings << "\n" << Screen(game, 60);
    EXPECT_GE(unsaved.Find("jump pressed 78 on 70"), 0) << settings << "\n" << unsaved.output;
    EXPECT_EQ(SettingsOf(game)["keys"], nlohmann::json::parse(settings)["keys"]) << settings;
  }
}

TEST(ScriptKeys, KeyObjectsReadTheKeyboardAndCheckTheirArguments) {
  GameFolder game;
  game.Script("reader.lua", R"(
    local function try(...)
      local ok, message = pcall(tarvik.key, ...)
      print("key error: " .. tostring(message))
    end
    try("", VK_A)
    try("a", 0)
    try("a", 255)
    try("a", "A")
    try(nil, VK_A)
    local a = tarvik.key("a", VK_A)
    local again = tarvik.key("a", VK_B)
    print("again " .. again:code() .. " " .. tostring(again))
    generation = (generation or 0) + 1
    if generation == 2 then
      print("old key: " .. select(2, pcall(old.down, old)))
      print("old: " .. tostring(old))
    end
    old = a
    local frame = -1
    return { OnTick = function()
      frame = frame + 1
      if a:pressed() then print("a pressed " .. frame) end
      if a:down() then print("a down " .. frame) end
      if a:released() then print("a released " .. frame) end
    end }
  )");
  // A held from frame 10 to 60, with the keyboard's repeats from frame 42;
  // then Reload (row 3 of the script page) at 126.
  RunResult run = RunFrames(game, 130,
                            {{"--hold", kA + "@10-60"}, Press(kF7, 70), Press(kNumpad5, 76), Press(kNumpad5, 86),
                             Press(kNumpad2, 96), Press(kNumpad2, 106), Press(kNumpad2, 116), Press(kNumpad5, 126)});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* line : {
           "key error: bad argument #1 to '?' (must not be empty)",
           "key error: bad argument #2 to '?' (must be a key code from 1 to 254)",
           "key error: bad argument #2 to '?' (number expected, got string)",
           "key error: bad argument #1 to '?' (string expected, got nil)",
           "again 65 tarvik.key: a (VK_A)",
           "a pressed 10",
           "a released 60",
           "old key: this key was declared before the script was reloaded: declare it again",
           "old: tarvik.key: (declared before a reload)",
       }) {
    EXPECT_GE(run.Find(line), 0) << line << "\n" << run.output;
  }
  // 0 and 255, at the load and again at the reload.
  EXPECT_EQ(run.Count("key error: bad argument #2 to '?' (must be a key code from 1 to 254)"), 4) << run.output;
  EXPECT_EQ(run.Count("a pressed"), 1) << run.output;
  EXPECT_EQ(run.Count("a released"), 1) << run.output;
  EXPECT_EQ(run.Count("a down"), 50) << run.output;
  EXPECT_GE(run.Find("a down 59"), 0) << run.output;
}

}  // namespace
