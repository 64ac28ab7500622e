// What goes wrong at a player's start is said in words, in the log and on
// screen: a damaged or missing native database, a script saved as UTF-16, a
// folder where scripts were expected.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

// The screen dump's notification lines, as one text in the dump's escaping.
std::string ScreenNotifications(const GameFolder& game) {
  std::string screen = game.Read("screen.txt");
  std::string notifications;
  std::size_t at = 0;
  for (std::size_t end; (end = screen.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = screen.substr(at, end - at);
    if (line.find("notify ") != std::string::npos) notifications += line + "\n";
  }
  return notifications;
}

// Text as the screen dump writes it: a backslash doubled.
std::string DumpEscaped(const std::string& text) {
  std::string escaped;
  for (char ch : text) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  return escaped;
}

// The documented record with its code stays; the record after it says what
// is wrong in words, and the same words are shown on screen.
TEST(StartProblems, NativeDatabaseProblemsAreSaidInWords) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    int code;
    std::string words;
  };
  const std::string file = PluginPath("Natives.json");
  const std::string consequence = ": scripts can call no natives (the file comes with Tarvik's archive)";
  const Case cases[] = {
      {"missing", nullptr, 1, file + " is missing" + consequence},
      {"not JSON", "{\n  \"PLAYER\": {,}\n}", 2,
       file + " is not JSON (parse error at line 2, column 14: syntax error while parsing object key - unexpected ','; "
              "expected string literal)" + consequence},
      {"an array", "[1, 2]", 2, file + " is not an object of namespaces" + consequence},
      {"a namespace that is a number", "{\"PLAYER\": 3}", 3,
       file + " has a namespace that is not an object (namespace PLAYER)" + consequence},
      {"a native without params", R"({"PLAYER": {"0x275F255ED201B937": {"name": "PLAYER_ID", "return_type": "Player"}}})",
       12, file + " has a native without a \"params\" array (namespace PLAYER, native 0x275F255ED201B937)" + consequence},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder game;
    game.MakeFolder("Tarvik");
    if (c.content != nullptr) game.Write("Tarvik/Natives.json", c.content);
    game.Script("tick.lua", "local n = 0 return { OnTick = function() n = n + 1 print('tick ' .. n) end }");
    RunResult run = game.Run({"--frames", "2", "--screen-dump", "screen.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int coded = run.Find("ERROR [default] Failed to load .\\Tarvik\\Natives.json: " + std::to_string(c.code));
    ASSERT_GE(coded, 0) << run.output;
    EXPECT_EQ(run.Find("ERROR [default] " + c.words), coded + 1) << run.output;
    EXPECT_EQ(run.Count("ERROR"), 2) << run.output;
    EXPECT_GE(run.Find("tick 2"), 0) << "scripts run all the same: " << run.output;
    std::string notifications = ScreenNotifications(game);
    EXPECT_NE(notifications.find("notify 10000 Tarvik: " + DumpEscaped(c.words)), std::string::npos) << notifications;
  }
}

TEST(StartProblems, ScriptSavedAsUtf16IsNamedSo) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string code = "return { OnLoad = function() print('loaded') end }";
  std::string littleEndian, bigEndian;
  for (char ch : code) {
    littleEndian += std::string{ch, '\0'};
    bigEndian += std::string{'\0', ch};
  }
  const Case cases[] = {
      {"notepad.lua", "\xFF\xFE" + littleEndian},
      {"big_endian.lua", "\xFE\xFF" + bigEndian},
      {"no_mark.lua", littleEndian},
  };
  GameFolder game;
  for (const Case& c : cases) game.Script(c.name, c.bytes);
  game.Script("utf8.lua", "\xEF\xBB\xBF" + code);
  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string words = PluginPath("Scripts/") + c.name + " is saved as UTF-16: save it as UTF-8";
    ASSERT_EQ(run.Count(words), 1) << run.output;
    EXPECT_NE(run.lines[run.Find(words)].find("ERROR"), std::string::npos) << run.output;
  }
  EXPECT_EQ(run.Count("ERROR"), 2 + 3) << "the database's two and one per script: " << run.output;
  EXPECT_EQ(run.Count("] loaded"), 1) << "the UTF-8 script with its mark runs: " << run.output;
}

// Every scan says it once for each folder; files beside them load as before.
TEST(StartProblems, FoldersInTheScriptsFolderAreNamedAtEveryScan) {
  GameFolder game;
  game.Script("MyMod/main.lua", "print('nested ran') return {}");
  game.Script("Other Mod/init.lua", "print('nested ran') return {}");
  game.Script("top.lua", "print('top ran') return {}");
  game.Write("Tarvik/Settings.json", R"({"reload_on_change": true})");
  // Frame 3 adds a file, which the watcher's rescan finds.
  game.Script("adder.lua", R"(
local frame = 0
return { OnTick = function()
  frame = frame + 1
  if frame == 3 then local f = assert(io.open('./Tarvik/Scripts/late.lua', 'w')) f:write('print("late ran") return {}') f:close() end
end })");
  RunResult run = game.Run({"--frames", "20", "--frame-ms", "100"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_GE(run.Find("late ran"), 0) << "the folder was scanned again: " << run.output;
  EXPECT_EQ(run.Count("Searching for new scripts"), 2) << run.output;
  for (const char* folder : {"MyMod", "Other Mod"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(run.Count("WARNING [default] " + PluginPath("Scripts/") + folder +
                        " is a folder: scripts in subfolders are not loaded"),
              2)
        << run.output;
  }
  EXPECT_EQ(run.Count("WARNING"), 4) << run.output;
  EXPECT_EQ(run.Find("nested ran"), -1) << run.output;
  EXPECT_GE(run.Find("top ran"), 0) << run.output;
}

}  // namespace
