// The in-game Lua console in the whole plugin: typed into with --type, seen
// through the screen dump and the log.
#include <gtest/gtest.h>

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
    std::vector<std::string> shown = AfterLastEcho(ConsoleText(game)[4]);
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
