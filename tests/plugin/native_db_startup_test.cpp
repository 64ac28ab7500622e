// The native database at start-up: a missing or broken Natives.json is one
// ERROR record with its code, and scripts still load and tick.
#include <gtest/gtest.h>

#include "game_folder.h"

namespace {

// The tick count is a local that outlives each call, so "db script tick 2" can only come from one
// loaded script being ticked twice; a reload would start again at 1.
const char kTickingScript[] = R"(
local ticks = 0
return {
  OnLoad = function() print("db script load") end,
  OnTick = function() ticks = ticks + 1; print("db script tick " .. ticks) end,
})";

// The text stops just before the error code, so counting it finds a failure with any code, and
// appending a code asks for that one.
const char kFailureRecord[] = "Failed to load .\\Tarvik\\Natives.json: ";

TEST(NativeDBStartup, MissingOrBrokenDatabaseIsOneErrorRecord) {
  struct Case {
    const char* what;
    const char* content;  // null: no file at all
    const char* code;
  };
  const Case cases[] = {
      {"missing", nullptr, "1"},
      {"not JSON", "{\"PLAYER\": ", "2"},
      {"bad return type", R"({"A": {"0x01": {"name": "N", "return_type": "char**", "params": []}}})", "6"},
      {"hash key without digits", R"({"A": {"zz": {"name": "N", "return_type": "int", "params": []}}})", "13"},
  };
  // Each case gets its own game folder, so a Natives.json written for one can't turn up in the
  // "missing" case of another run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder game;
    if (c.content != nullptr) game.Write("Tarvik/Natives.json", c.content);
    game.Script("db.lua", kTickingScript);

    RunResult run = game.Run({"--frames", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.Count(kFailureRecord), 1) << run.output;
    int failure = run.Find(std::string(kFailureRecord) + c.code);
    // The check must be fatal: a failed search gives -1, which can't index the lines below.
    ASSERT_GE(failure, 0) << run.output;
    const std::string& line = run.lines[failure];
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
    // The search above matches a prefix, so looking for code 1 would also accept a record ending
    // in ": 13". Comparing the last characters, the code's length plus two for ": ", rejects that:
    // the last three would be " 13", not ": 1".
    EXPECT_EQ(line.substr(line.size() - std::string(c.code).size() - 2), std::string(": ") + c.code) << line;
    // Loaded before the scripts are scanned; the scripts still run.
    EXPECT_GT(run.Find("Searching for new scripts..."), failure) << run.output;
    EXPECT_GE(run.Find("db script load"), 0) << run.output;
    EXPECT_GE(run.Find("db script tick 2"), 0) << run.output;
  }
}

TEST(NativeDBStartup, GoodDatabaseLoadsSilently) {
  GameFolder game;
  game.Write("Tarvik/Natives.json", R"({"PLAYER": {"0x275F255ED201B937": {
      "name": "GET_PLAYER_PED", "return_type": "Ped", "build": "1207",
      "params": [{"type": "Player", "name": "player"}]}}})");
  game.Script("db.lua", kTickingScript);

  RunResult run = game.Run({"--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Success is expected to leave no record that names the file, whatever its level.
  EXPECT_EQ(run.Count("Natives.json"), 0) << run.output;
  EXPECT_EQ(run.Count("ERROR"), 0) << run.output;
  EXPECT_GE(run.Find("db script tick 1"), 0) << run.output;
}

}  // namespace
