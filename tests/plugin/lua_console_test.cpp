// The in-game Lua console in the whole plugin: typed into with --type, seen
// through the screen dump and the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "game_folder.h"

namespace {

constexpr const char kConsoleKey[] = "192";
// The console's text scale in the screen dump, which tells its lines from the menu's.
constexpr const char kConsoleScale[] = "0.2700";
constexpr const char kDisableControls[] = "0x5F4B6931816E599B";

// The dump writes a backslash, a line feed and a carriage return escaped.
std::string Unescaped(const std::string& dumped) {
  std::string text;
  for (std::size_t at = 0; at < dumped.size(); ++at) {
    if (dumped[at] != '\\' || at + 1 == dumped.size()) {
      text += dumped[at];
      continue;
    }
    char escaped = dumped[++at];
    text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
  }
  return text;
}

// The console's text lines per frame, top to bottom, the input line last.
std::map<int, std::vector<std::string>> ConsoleText(const GameFolder& game) {
  std::map<int, std::vector<std::string>> frames;
  std::istringstream dump(game.Read("screen.txt"));
  for (std::string line; std::getline(dump, line);) {
    std::istringstream fields(line);
    int frame = 0;
    std::string kind, x, y, scale, red, green, blue, alpha;
    fields >> frame >> kind >> x >> y >> scale >> red >> green >> blue >> alpha;
    if (kind != "text" || scale != kConsoleScale) continue;
    std::string text;
    std::getline(fields, text);
    frames[frame].push_back(Unescaped(text.empty() ? text : text.substr(1)));
  }
  return frames;
}

// Frames in which the native was called, with the count of calls.
std::map<int, int> CallsPerFrame(const GameFolder& game, const std::string& hash) {
  std::map<int, int> counts;
  std::istringstream trace(game.Read("natives.trace"));
  for (std::string line; std::getline(trace, line);) {
    std::istringstream fields(line);
    int frame = 0;
    std::string called;
    fields >> frame >> called;
    if (hash.empty() || called == hash) ++counts[frame];
  }
  return counts;
}

std::vector<std::string> Arguments(std::vector<std::string> extra) {
  std::vector<std::string> arguments = {"--frames", "12", "--screen-dump", "screen.txt", "--press",
                                        std::string(kConsoleKey) + "@1"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

[[maybe_unused]] bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

TEST(LuaConsole, OpensOnItsKeyCallingNoNativeWhileClosed) {
  GameFolder game;
  // With a database: a missing one is a start-up notice, drawn in frame 0.
  game.Write("Tarvik/Natives.json", ReadFile(std::string(TARVIK_TEST_FIXTURES) + "/natives_small.json"));
  // Down at 1 and up at 2: open from 2. Down at 6, up at 7: closed from 7.
  RunResult run = game.Run({"--frames", "10", "--trace-natives", "natives.trace", "--screen-dump", "screen.txt",
                            "--press", "192@1", "--press", "192@6"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<int, int> openFrames = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
  EXPECT_EQ(CallsPerFrame(game, kDisableControls), openFrames);
  std::map<int, int> anyCall = CallsPerFrame(game, "");
  ASSERT_FALSE(anyCall.empty());
  EXPECT_EQ(anyCall.begin()->first, 2);
  EXPECT_EQ(anyCall.rbegin()->first, 6);
  std::map<int, std::vector<std::string>> text = ConsoleText(game);
  ASSERT_EQ(text.count(2), 1u);
  EXPECT_EQ(text[2].back(), "lua> |");
}

struct EntryCase {
  const char* typed;
  // The lines after the last entry's echo: all of them, or the first ones
  // for an error, which the traceback's lines follow.
  std::vector<std::string> shown;
  bool isError;
};

// The lines shown after the last echo of an entry (a line with the prompt),
// without the input line.
std::vector<std::string> AfterLastEcho(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  std::size_t echo = lines.size() - 1;
  while (echo > 0 && lines[echo - 1].compare(0, 5, "lua> ") != 0) --echo;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(echo), lines.end() - 1);
}

TEST(LuaConsole, EntriesShowTheirValuesOrTheirErrors) {
  const EntryCase cases[] = {
      {"1+1", {"2"}, false},
      {"=2*3", {"6"}, false},
      // Shift with the console's own key types "~" and leaves it open.
      {"1 ~= 2", {"true"}, false},
      {"return 1, nil, 'z\\\\n'", {"1", "nil", "\"z\\n\""}, false},
      {"t = {10, name = 'n'}\\nt", {"{", "  [1] = 10", "  name = \"n\"", "}"}, false},
      {"setmetatable({}, {__index = function() error('ran') end})", {"{}"}, false},
      {"PLAYER:GET_PLAYER_PED(PLAYER:PLAYER_ID())", {"Ped: 0"}, false},
      {"ENTITY:GET_ENTITY_COORDS(PLAYER:GET_PLAYER_PED(PLAYER:PLAYER_ID()), true, false)", {"Vector3: 0.000, 0.000, 0.000"}, false},
      {"1 -- a comment", {"1"}, false},
      {"x = 1", {}, false},
      {"error('boom')", {"error: console:1: boom"}, true},
      {"tarvik.wait(0)", {"error: console:1: tarvik.wait can only be called from a tarvik.thread"}, true},
      {"coroutine.yield()", {"error: console:1: attempt to yield across C-call boundary (a console line cannot yield or wait)"}, true},
      {"local x = )", {"error: console:1: unexpected symbol near ')'"}, true},
  };
  for (const EntryCase& entry : cases) {
    SCOPED_TRACE(entry.typed);
    GameFolder game;
    game.Write("Tarvik/Natives.json", ReadFile(std::string(TARVIK_TEST_FIXTURES) + "/natives_small.json"));
    RunResult run = game.Run(Arguments({"--type", std::string(entry.typed) + "\\n@3"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Run and shown in the frame of the Enter.
    std::vector<std::string> shown = AfterLastEcho(ConsoleText(game)[3]);
    if (entry.isError && shown.size() > entry.shown.size()) shown.resize(entry.shown.size());
    EXPECT_EQ(shown, entry.shown) << run.output;
    // The log has the entry and each line of its result.
    int record = run.Find("Console (console): ");
    ASSERT_GE(record, 0) << run.output;
    for (std::size_t k = 0; k < entry.shown.size() && !entry.isError; ++k) {
      EXPECT_GE(run.Find("Console (console) result: " + entry.shown[k], record), 0) << run.output;
    }
  }
}
}  // namespace

namespace {

// Prints at its ticks 4 and 5 (frames 3 and 4); its global counter is 41.
constexpr const char kTargetScript[] =
    "counter = 41\n"
    "local ticks = 0\n"
    "return { OnTick = function() ticks = ticks + 1 if ticks >= 4 and ticks <= 5 then print('tick ' .. ticks) end end }\n";

TEST(LuaConsole, UseRunsLinesInAScriptsStateAndShowsItsPrintsTagged) {
  GameFolder game;
  game.Script("target.lua", kTargetScript);
  game.Script("other.lua", "return { OnTick = function() print('other') end }");
  RunResult run = game.Run(Arguments({"--type", ":use target.lua\\ncounter = counter + 1\\nerror('in target')\\n@3",
                                      "--type", "=counter\\n:use\\n=counter\\n@5"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> lines = ConsoleText(game)[11];
  std::vector<std::string> wanted = {"target.lua> =counter", "42", "target.lua> :use",
                                     "lines run in the console's own state", "lua> =counter", "nil"};
  auto found = std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end());
  EXPECT_NE(found, lines.end()) << run.output;
  // The error left the script running: its prints came after it, tagged.
  EXPECT_TRUE(Contains(lines, "[target.lua] tick 4"));
  EXPECT_TRUE(Contains(lines, "[target.lua] tick 5"));
  EXPECT_FALSE(Contains(lines, "[other.lua] other"));
  EXPECT_FALSE(Contains(lines, "other"));
  EXPECT_GE(run.Find("Console (target.lua) error: console:1: in target"), 0) << run.output;
}

TEST(LuaConsole, ShiftEnterAndAnUnfinishedChunkContinueOnTheNextLine) {
  GameFolder game;
  // Shift held over frame 4, where Enter ends the first line; the chunk
  // "local n = 2" then "=" is unfinished until "n * 21".
  RunResult run = game.Run(Arguments({"--type", "local n = 2@3", "--hold", "16@3-5", "--press", "13@4",
                                      "--type", "return n *@6", "--type", "\\n21\\n@7"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<int, std::vector<std::string>> text = ConsoleText(game);
  EXPECT_EQ(text[5].back(), ">> |");
  std::vector<std::string> lines = text[7];
  std::vector<std::string> wanted = {"lua> local n = 2", ">> return n *", ">> 21", "42", "lua> |"};
  ASSERT_GE(lines.size(), wanted.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()), wanted);
  EXPECT_GE(run.Find("Console (console) result: 42"), 0) << run.output;
}

TEST(LuaConsole, EscapeDropsAnUnfinishedChunk) {
  GameFolder game;
  RunResult run = game.Run(Arguments({"--type", "for i = 1, 2 do\\n@3", "--press", "27@4", "--type", "=7\\n@6"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<int, std::vector<std::string>> text = ConsoleText(game);
  EXPECT_EQ(text[3].back(), ">> |");
  EXPECT_EQ(text[4].back(), "lua> |");
  std::vector<std::string> lines = text[6];
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"(the unfinished chunk is dropped)", "lua> =7", "7", "lua> |"}));
}

TEST(LuaConsole, UseRefusesANameWithoutAScript) {
  GameFolder game;
  RunResult run = game.Run(Arguments({"--type", ":use missing.lua\\n@3"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> lines = ConsoleText(game)[4];
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].compare(0, 30, "no script named missing.lua wi"), 0) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "lua> |");
}

struct CompletionCase {
  const char* typed;
  const char* inputLine;
};

TEST(LuaConsole, TabCompletesNamesFieldsNativesMethodsCommandsAndScripts) {
  const CompletionCase cases[] = {
      {"collectg\\t", "lua> collectgarbage|"},
      {"string.for\\t", "lua> string.format|"},
      {"PLAYER.PLAYER_\\t", "lua> PLAYER.PLAYER_ID|"},
      {"ENT\\t", "lua> ENTITY|"},
      {"ENTITY:GET_ENTITY_H\\t", "lua> ENTITY:GET_ENTITY_HEADING|"},
      {"s = 'x'\\ns:upp\\t", "lua> s:upper|"},
      {"p = PLAYER:PLAYER_ID()\\np:topo\\t", "lua> p:topointer|"},
      {"meta = setmetatable({}, {__index = {inherited = 1}})\\nmeta.inh\\t", "lua> meta.inherited|"},
      {":he\\t", "lua> :help|"},
      {":use tar\\t", "lua> :use target.lua|"},
      {"nothing_like_it\\t", "lua> nothing_like_it|"},
  };
  GameFolder game;
  game.Write("Tarvik/Natives.json", ReadFile(std::string(TARVIK_TEST_FIXTURES) + "/natives_small.json"));
  game.Script("target.lua", kTargetScript);
  std::vector<std::string> arguments = Arguments({});
  int frame = 3;
  for (const CompletionCase& entry : cases) {
    arguments.push_back("--type");
    arguments.push_back(std::string(entry.typed) + "@" + std::to_string(frame));
    // Escape empties the line for the next case.
    arguments.push_back("--press");
    arguments.push_back("27@" + std::to_string(frame + 1));
    frame += 3;
  }
  arguments[1] = std::to_string(frame);
  RunResult run = game.Run(arguments);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<int, std::vector<std::string>> text = ConsoleText(game);
  frame = 3;
  for (const CompletionCase& entry : cases) {
    SCOPED_TRACE(entry.typed);
    ASSERT_FALSE(text[frame].empty());
    EXPECT_EQ(text[frame].back(), entry.inputLine);
    frame += 3;
  }
}

TEST(LuaConsole, ASecondTabListsTheCandidates) {
  GameFolder game;
  RunResult run = game.Run(Arguments({"--type", "math.a\\t@3", "--type", "\\t@4"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<int, std::vector<std::string>> text = ConsoleText(game);
  EXPECT_EQ(text[3].back(), "lua> math.a|");
  ASSERT_GE(text[4].size(), 2u);
  EXPECT_EQ(text[4][text[4].size() - 2], "abs  acos  asin  atan  atan2");
}

}  // namespace

namespace {

TEST(LuaConsole, HistoryIsKeptAcrossStarts) {
  GameFolder game;
  RunResult first = game.Run(Arguments({"--type", "=40+2\\nfor i = 1, 1 do\\nprint('again')\\nend\\n@3"}));
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(game.Read("Tarvik/console_history.txt"), PlatformText("=40+2\nfor i = 1, 1 do\\nprint('again')\\nend\n"));
  // Up twice goes to the first entry; Enter runs it again.
  RunResult second = game.Run(Arguments({"--press", "38@3", "--press", "38@5", "--press", "13@7"}));
  ASSERT_EQ(second.exitCode, 0) << second.output;
  std::map<int, std::vector<std::string>> text = ConsoleText(game);
  // The entry of three lines shows its line ends as \n.
  EXPECT_EQ(text[3].back(), "lua> for i = 1, 1 do\\nprint('again')\\nend|");
  EXPECT_EQ(text[5].back(), "lua> =40+2|");
  EXPECT_GE(second.Find("Console (console) result: 42"), 0) << second.output;
}

TEST(LuaConsole, ADamagedHistoryFileLosesOnlyItsBadLines) {
  GameFolder game;
  std::string file;
  for (int k = 0; k < 250; ++k) file += "=" + std::to_string(k) + "\n";
  file += std::string("bad\x01line\n") + "bad\xff\xfeutf8\n" + "trailing\\\n" + "=\"last\"\r\n";
  game.Write("Tarvik/console_history.txt", file);
  RunResult run = game.Run(Arguments({"--press", "38@3", "--press", "13@4"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ConsoleText(game)[3].back(), "lua> =\"last\"|");
  EXPECT_GE(run.Find("3 damaged lines skipped"), 0) << run.output;
  // Written back after the entry ran: the newest 200 entries (the last one
  // run again is not kept twice).
  std::string kept = game.Read("Tarvik/console_history.txt");
  EXPECT_EQ(kept.find(PlatformText("=51\n")), 0u) << kept.substr(0, 40);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 200);
}

// A history file the player cannot read (another user's, say): its lines
// are not replaced by this session's.
TEST(LuaConsole, AHistoryFileThatCannotBeReadIsNotWrittenOver) {
  bool root = geteuid() == 0;
  if (root && WindowsBuild()) GTEST_SKIP() << "Wine runs only for the owner of its prefix";
  GameFolder game;
  const std::string kept = "=1\n=2\n";
  game.Write("Tarvik/console_history.txt", kept);
  std::string file = game.Path() + "/Tarvik/console_history.txt";
  chmod(file.c_str(), root ? 0600 : 0200);
  if (root) {
    // Another user, who may replace files in the folders but not read root's file.
    for (const char* folder : {"", "/Tarvik", "/Tarvik/Scripts", "/Tarvik/Libs", "/Tarvik/Libs/C"}) {
      chmod((game.Path() + folder).c_str(), 0777);
    }
    game.RunThrough({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  RunResult run = game.Run(Arguments({"--type", "=3\\n@3"}));
  chmod(file.c_str(), 0600);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ConsoleText(game)[5].back(), "lua> |");
  EXPECT_GE(run.Find("console_history.txt is not written over: the lines run now are not kept"), 0) << run.output;
  EXPECT_EQ(game.Read("Tarvik/console_history.txt"), kept);
}

TEST(LuaConsole, ALoopingLineIsStoppedAndTheConsoleGoesOn) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 200})");
  RunResult run = game.Run(Arguments({"--type", "while true do end\\n@3", "--type", "=1\\n@5"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("console: script ran longer than 200 ms"), 0) << run.output;
  std::vector<std::string> lines = ConsoleText(game)[5];
  std::vector<std::string> wanted = {"lua> while true do end", "error: console: script ran longer than 200 ms"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()), lines.end());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "1");
}

TEST(LuaConsole, TheMenuWaitsWhileTheConsoleIsOpen) {
  GameFolder game;
  // The menu opens at 2; the console opens at 4 over it; Backspace (which
  // would close the menu's page) and Numpad 2 edit the console's line; the
  // console closes at 8 and the menu is still open.
  RunResult run = game.Run({"--frames", "11", "--screen-dump", "screen.txt", "--trace-natives", "natives.trace",
                            "--press", "118@1", "--press", "192@3", "--type", "ab@5", "--press", "8@6",
                            "--press", "98@6", "--press", "192@7"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<int, std::vector<std::string>> text = ConsoleText(game);
  EXPECT_EQ(text[7].back(), "lua> a2|");
  std::map<int, int> menuText = CallsPerFrame(game, "0xD79334A4BB99BAD1");
  std::map<int, int> consoleText;
  for (const auto& frame : text) consoleText[frame.first] = static_cast<int>(frame.second.size());
  for (int frame : {2, 3, 8, 9, 10}) {
    EXPECT_GT(menuText[frame], 0) << frame;
    EXPECT_EQ(consoleText.count(frame), 0u) << frame;
  }
  // While open, only the console draws.
  for (int frame = 4; frame <= 7; ++frame) EXPECT_EQ(menuText[frame], consoleText[frame]) << frame;
}

// A script reading E by a key object and by misc, while the player types
// "e" (frames 3 and 4) in the console and after it closes (frame 8).
TEST(LuaConsole, ScriptsSeeNoneOfTheKeysTypedIntoIt) {
  GameFolder game;
  game.Script("keys.lua", R"(
    local frame, key = 0, tarvik.key("use", 0x45)
    return { OnTick = function()
      frame = frame + 1
      local seen = {}
      if key:pressed() then seen[#seen + 1] = "pressed" end
      if key:down() then seen[#seen + 1] = "down" end
      if key:released() then seen[#seen + 1] = "released" end
      if misc.iskeydown(0x45) then seen[#seen + 1] = "misc down" end
      if misc.iskeyjustup(0x45) then seen[#seen + 1] = "misc up" end
      if #seen > 0 then print("E " .. table.concat(seen, ",") .. " in frame " .. frame) end
    end })");
  RunResult run = game.Run({"--frames", "12", "--screen-dump", "screen.txt", "--press", "192@1", "--type", "e@3",
                            "--press", "69@4", "--press", "192@6", "--press", "69@8"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ConsoleText(game)[5].back(), "lua> ee|");
  // The script's frame counter is one ahead of the host's frame: the first
  // thing it sees is the press after the console closed.
  int afterClosing = run.Find("] E pressed,down,misc down in frame 9");
  EXPECT_GE(afterClosing, 0) << run.output;
  EXPECT_EQ(run.Find("] E "), afterClosing) << run.output;
}

struct HotkeyCase {
  const char* settings;
  int key;
  const char* record;
};

TEST(LuaConsole, TheHotkeySettingRefusesTheMenusKeys) {
  const HotkeyCase cases[] = {
      {R"({"console_hotkey": 119})", 119, nullptr},
      {R"({"console_hotkey": 118})", 192, "console_hotkey 118 is the menu's hotkey: the console opens with 192"},
      {R"({"menu_hotkey": 192})", 119, "console_hotkey 192 is the menu's hotkey: the console opens with 119"},
      {R"({"console_hotkey": 13})", 192, "console_hotkey"},
  };
  for (const HotkeyCase& entry : cases) {
    SCOPED_TRACE(entry.settings);
    GameFolder game;
    game.Write("Tarvik/Settings.json", entry.settings);
    RunResult run = game.Run({"--frames", "4", "--screen-dump", "screen.txt", "--press", std::to_string(entry.key) + "@1"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(ConsoleText(game)[2].empty()) << run.output;
    if (entry.record != nullptr) {
      EXPECT_GE(run.Find(entry.record), 0) << run.output;
    }
  }
}

}  // namespace
