// The log file as a player gets it: the logging settings the zip ships write
// Tarvik/Tarvik.log with date, time and level, start with what ran, keep the
// file's size bounded with one previous file, and give way to Log.conf.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "game_folder.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The record's text after its date, time and level; "" when the line is not
// a record in the shipped format.
std::string MessageOf(const std::string& line) {
  static const std::regex record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (INFO|DEBUG|WARNING|ERROR) (.*))");
  std::smatch m;
  return std::regex_match(line, m, record) ? m[1].str() + " " + m[2].str() : "";
}

constexpr const char kTwoNatives[] = R"({"PLAYER": {
  "0x275F255ED201B937": {"name": "PLAYER_ID", "return_type": "Player", "params": []},
  "0x096275889B8E0EE0": {"name": "PLAYER_PED_ID", "return_type": "Ped", "params": []}}})";

// A Log.conf like the shipped one, with a limit of 4 KB.
constexpr const char kSmallLimit[] =
    "* GLOBAL:\n    FORMAT = \"%msg\"\n    TO_FILE = true\n    FILENAME = \"Tarvik/Tarvik.log\"\n"
    "    MAX_LOG_FILE_SIZE = 4096\n    TO_STANDARD_OUTPUT = false\n";

TEST(LogFile, ShippedSettingsWriteTheLogFileStartingWithWhatRan) {
  GameFolder game;
  game.Write("Tarvik/Log.default.conf", ReadFile(TARVIK_DEFAULT_LOG_CONF));
  ASSERT_TRUE(game.Exists("Tarvik/Log.default.conf"));
  game.Write("Tarvik/Natives.json", kTwoNatives);
  game.Script("good.lua", "return { OnTick = function() end }");
  game.Script("broken.lua", "return {");
  RunResult run = game.Run({"--frames", "2", "--game-version", "10"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> messages;
  for (const std::string& line : Lines(game.Read("Tarvik/Tarvik.log"))) {
    messages.push_back(MessageOf(line));
    EXPECT_NE(messages.back(), "") << "not a record with date, time and level: " << line;
  }
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "INFO Logger initialized");
  EXPECT_EQ(messages[1], "INFO Tarvik v0.2.0, game version 10 (build 1436.31)");
  auto position = [&](const std::string& text) {
    for (std::size_t k = 0; k < messages.size(); ++k) {
      if (messages[k] == text) return static_cast<int>(k);
    }
    return -1;
  };
  int natives = position("INFO 2 natives loaded");
  int scripts = position("INFO 2 scripts found, 1 running");
  EXPECT_GT(natives, 1) << run.output;
  EXPECT_GT(scripts, natives) << run.output;
  EXPECT_EQ(messages.back(), "INFO Tarvik stopped");
  EXPECT_GE(run.Find("Logger initialized"), 0) << "the console shows the records as before";
}

TEST(LogFile, UnknownGameVersionIsNamedSo) {
  GameFolder game;
  game.Write("Tarvik/Log.default.conf", ReadFile(TARVIK_DEFAULT_LOG_CONF));
  RunResult run = game.Run({"--frames", "1", "--game-version", "77"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> lines = Lines(game.Read("Tarvik/Tarvik.log"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[1]), "INFO Tarvik v0.2.0, game version 77 (build unknown)");
}

TEST(LogFile, PlayersLogConfWinsOverTheShippedSettings) {
  GameFolder game;
  game.Write("Tarvik/Log.default.conf", ReadFile(TARVIK_DEFAULT_LOG_CONF));
  game.Write("Tarvik/Log.conf",
             "* GLOBAL:\n    FORMAT = \"%level %msg\"\n    TO_STANDARD_OUTPUT = false\n    TO_FILE = true\n"
             "    FILENAME = \"Tarvik/mine.log\"\n");
  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(game.Exists("Tarvik/Tarvik.log"));
  EXPECT_NE(game.Read("Tarvik/mine.log").find("INFO Logger initialized"), std::string::npos);
}

// At the limit the full file becomes Tarvik.log.1 and the log goes on in an
// empty Tarvik.log: no record is lost at the change, and only one previous
// file is kept.
TEST(LogFile, FullLogFileIsKeptAsThePreviousOne) {
  GameFolder game;
  game.Write("Tarvik/Log.conf", kSmallLimit);
  game.Script("chatty.lua", "for i = 1, 300 do print(string.format('line %03d %s', i, ('x'):rep(60))) end return {}");
  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string current = game.Read("Tarvik/Tarvik.log"), previous = game.Read("Tarvik/Tarvik.log.1");
  EXPECT_FALSE(game.Exists("Tarvik/Tarvik.log.2"));
  const std::size_t longestRecord = 200;
  EXPECT_LE(current.size(), 4096 + longestRecord);
  EXPECT_GE(previous.size(), 4096u);
  EXPECT_LE(previous.size(), 4096 + longestRecord);
  // The printed lines run on from the previous file into the current one.
  std::vector<int> numbers;
  for (const std::string& line : Lines(previous + current)) {
    int number = 0;
    if (std::sscanf(line.c_str(), "line %d", &number) == 1) numbers.push_back(number);
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 300);
  for (std::size_t k = 1; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], numbers[k - 1] + 1) << k;
}

// Whichever file a player attaches holds what ran: every file the limit
// starts opens with the start records, before the record that filled the
// last one, and nothing printed is lost between them.
TEST(LogFile, EveryNewLogFileStartsWithTheStartRecords) {
  GameFolder game;
  game.Write("Tarvik/Log.conf", kSmallLimit);
  game.Write("Tarvik/Natives.json", kTwoNatives);
  game.Script("chatty.lua", R"(
local n = 0
return { OnTick = function()
  for i = 1, 20 do n = n + 1 print(string.format('line %04d %s', n, ('x'):rep(60))) end
end })");
  RunResult run = game.Run({"--frames", "12", "--game-version", "10"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> kStartRecords = {"Tarvik v0.2.0, game version 10 (build 1436.31)",
                                                  "2 natives loaded", "1 scripts found, 1 running"};
  std::vector<std::string> current = Lines(game.Read("Tarvik/Tarvik.log"));
  std::vector<std::string> previous = Lines(game.Read("Tarvik/Tarvik.log.1"));
  ASSERT_GT(current.size(), kStartRecords.size());
  EXPECT_EQ(std::vector<std::string>(current.begin(), current.begin() + 3), kStartRecords) << current[0];
  ASSERT_GT(previous.size(), kStartRecords.size());
  EXPECT_EQ(std::vector<std::string>(previous.begin(), previous.begin() + 3), kStartRecords)
      << "the file before was started by the limit too";
  std::vector<int> numbers;
  for (const auto* file : {&previous, &current}) {
    for (const std::string& line : *file) {
      int number = 0;
      if (std::sscanf(line.c_str(), "line %d", &number) == 1) numbers.push_back(number);
    }
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 240);
  for (std::size_t k = 1; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], numbers[k - 1] + 1) << k;
}

// A log that is over its limit when the game starts is kept too, instead of
// being emptied before anything is written.
TEST(LogFile, OversizedLogFromTheLastRunIsKept) {
  GameFolder game;
  game.Write("Tarvik/Log.conf", kSmallLimit);
  const std::string lastRun = std::string(5000, 'o') + "\nlast run's final record\n";
  game.Write("Tarvik/Tarvik.log", lastRun);
  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(game.Read("Tarvik/Tarvik.log.1"), lastRun);
  EXPECT_EQ(Lines(game.Read("Tarvik/Tarvik.log")).front(), "Logger initialized");
}

}  // namespace
