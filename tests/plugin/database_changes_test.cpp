// A script written against one native database keeps working against the
// next: a pair made from the real database with a rename, a move between
// namespaces and a removal, run in the substitute host one start after the
// other, and a native of a later game build than the host's game. Also the
// old-names file damaged, huge or read-only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "game_folder.h"

namespace {

using json = nlohmann::json;

// The real database: TARVIK_NATIVE_FIXTURE names it where the checkout has
// no shared fixtures beside it.
std::string RealDatabase() {
  // The test that uses this is skipped when the result is empty.
  const char* chosen = std::getenv("TARVIK_NATIVE_FIXTURE");
  return ReadFile(chosen != nullptr ? chosen : TARVIK_SHARED_FIXTURES "/natives.json");
}

// Uses UTC, so the comparison with the plugin's removal date does not depend on the machine's time
// zone.
std::string Today() {
  std::time_t now = std::time(nullptr);
  char text[16] = "";
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
  return text;
}

// The database a script was written against: PLAYER.GET_PLAYER_PED under a
// guessed name, PLAYER.PLAYER_ID in PED, and a native the next one drops.
std::string EarlierDatabase(const json& today) {
  // Works on a copy, so the caller's database stays as it is. The hash keys of the renamed and the
  // moved native do not change, which is what links their old names to the new ones.
  json before = today;
  json& player = before["PLAYER"];
  player["0x275F255ED201B937"]["name"] = "_GET_THE_PLAYER_PED";
  // Has to come before the erase below, which removes the entry copied here.
  before["PED"]["0x217E9DC48139933D"] = player["0x217E9DC48139933D"];
  player.erase("0x217E9DC48139933D");
  player["0x1111111111111111"] = {{"name", "_SOON_REMOVED"}, {"params", json::array()}, {"return_type", "void"},
                                  {"build", "1207"}};
  return before.dump();
}

const char kOldScript[] = R"(
local frames = 0
local function report(label, f) local _, e = pcall(f) print(label .. ": " .. tostring(e)) end
return { OnTick = function()
  frames = frames + 1
  if frames > 3 then return end
  PLAYER:_GET_THE_PLAYER_PED(PED:PLAYER_ID())
  PLAYER:_0x275f255ed201b937(PED:PLAYER_ID())
  if frames > 1 then return end
  report("removed", function() PLAYER:_SOON_REMOVED() end)
  report("typo", function() PLAYER:GET_PLAYER_PEDD(0) end)
  report("later", function() NETWORK:_GET_RESERVED_MISSION_ENTITIES_FOR_THREAD(0, nil, nil, nil, nil, nil, nil) end)
end }
)";

// Counts lines that contain the part, so two matches in one line count once.
int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// The order of the files is unspecified, so the joined text suits searches for passages that lie
// within one file.
std::string DefinitionsText(const GameFolder& game) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(game.Path() + "/Tarvik/Definitions")) {
    text += ReadFile(entry.path().string());
  }
  return text;
}

// Three starts share one game folder: the first with the earlier database, the second with the
// real one in its place, the third with nothing changed. What the first start leaves in
// NativeNames.json has to survive into the second, so the order of the runs matters.
TEST(DatabaseChanges, ScriptOfTheEarlierDatabaseKeepsWorkingWithOneWarningPerName) {
  std::string real = RealDatabase();
  if (real.empty()) GTEST_SKIP() << "the real native database is absent (set TARVIK_NATIVE_FIXTURE)";
  json today = json::parse(real);
  GameFolder game;
  game.Write("Tarvik/Natives.json", EarlierDatabase(today));
  game.Script("old.lua", kOldScript);
  RunResult first = game.Run({"--frames", "2"});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(first.Find("ERROR"), -1) << first.output;
  // The removed native still exists here, so pcall succeeds without a second value and the report
  // prints nil in place of an error.
  EXPECT_GE(first.Find("removed: nil"), 0) << first.output;
  EXPECT_EQ(first.Find("Native database replaced"), -1) << "nothing was replaced yet\n" << first.output;
  ASSERT_TRUE(game.Exists("Tarvik/NativeNames.json"));

  // The plugin's update (or the player) puts the next database in place.
  game.Write("Tarvik/Natives.json", real);
  std::string trace = game.Path() + "/natives.trace";
  RunResult second = game.Run({"--frames", "4", "--game-version", "8", "--trace-natives", trace});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.Find("ERROR"), -1) << second.output;
  // The hashes of the renamed and the moved native are in both databases, so they count as the 2
  // renamed and not as added or removed. The 1 removed is _SOON_REMOVED.
  EXPECT_EQ(second.Count("Native database replaced: 0 natives added, 1 removed, 2 renamed ("), 1) << second.output;
  EXPECT_GE(second.Find("PLAYER._GET_THE_PLAYER_PED -> GET_PLAYER_PED"), 0) << second.output;
  EXPECT_GE(second.Find("PED.PLAYER_ID -> PLAYER.PLAYER_ID"), 0) << second.output;
  std::string script = PluginPath("Scripts/old.lua");
  // One for each old name, although the script uses them in three frames and PED.PLAYER_ID twice
  // per frame. The call by hash name brings no warning.
  EXPECT_EQ(second.Count("WARNING"), 2) << second.output;
  EXPECT_EQ(second.Count(script + ": PLAYER._GET_THE_PLAYER_PED is now PLAYER.GET_PLAYER_PED"), 1) << second.output;
  EXPECT_EQ(second.Count(script + ": PED.PLAYER_ID is now PLAYER.PLAYER_ID"), 1) << second.output;
  EXPECT_GE(second.Find("removed: " + script + ":10: PLAYER._SOON_REMOVED is not a native; removed in the database of " +
                        Today()),
            0)
      << second.output;
  EXPECT_GE(second.Find("typo: " + script + ":11: PLAYER.GET_PLAYER_PEDD is not a native; did you mean "
                        "PLAYER.GET_PLAYER_PED"),
            0)
      << second.output;
  EXPECT_GE(second.Find("later: " + script + ":12: NETWORK._GET_RESERVED_MISSION_ENTITIES_FOR_THREAD needs game "
                        "build 1491 or later; this game is 1311.12"),
            0)
      << second.output;
  // Three frames, each calling by the old names and by the hash name (and PLAYER.PLAYER_ID by its own).
  std::string calls = ReadFile(trace);
  // Three frames with two calls each give 6: once by the old name and once by the hash name. The
  // PLAYER_ID hash also reaches 6, as PED:PLAYER_ID() supplies the argument of both calls.
  EXPECT_EQ(CountLines(calls, " 0x275F255ED201B937"), 6) << calls;
  EXPECT_EQ(CountLines(calls, " 0x217E9DC48139933D"), 6) << calls;
  EXPECT_EQ(CountLines(calls, " 0x99AAC89C510DEB0D"), 0) << calls;

  std::string definitions = DefinitionsText(game);
  // The line break is part of the searched text, so a longer native name that merely begins with
  // GET_PLAYER_PED does not match.
  EXPECT_NE(definitions.find(PlatformText("---@deprecated Use PLAYER.GET_PLAYER_PED\n")), std::string::npos);
  EXPECT_NE(definitions.find("function PLAYER:_GET_THE_PLAYER_PED(player) end"), std::string::npos);
  EXPECT_NE(definitions.find(PlatformText("---@deprecated Use PLAYER.PLAYER_ID\n")), std::string::npos);
  EXPECT_NE(definitions.find("function PED:PLAYER_ID() end"), std::string::npos);
  EXPECT_NE(definitions.find("-- PLAYER:_0x0123456789ABCDEF(...)"), std::string::npos);

  // The same database again: nothing to sum up, the old names still work.
  RunResult third = game.Run({"--frames", "2"});
  ASSERT_EQ(third.exitCode, 0) << third.output;
  EXPECT_EQ(third.Find("Native database replaced"), -1) << third.output;
  // The warning is limited per run, not for good: a new start reports the old name once more.
  EXPECT_EQ(third.Count("is now PLAYER.GET_PLAYER_PED"), 1) << third.output;
}

// In all three cases the script must go on calling natives without an ERROR record. A file that
// cannot be used is set aside as .bad and written anew, while a read-only one is left exactly as
// it was.
TEST(DatabaseChanges, OldNamesFileDamagedHugeOrReadOnlyStopsNothing) {
  struct Case {
    const char* what;
    std::string content;
    bool readOnly;
    const char* warning;
    bool keptAsBad;
  };
  const Case cases[] = {
      {"damaged", "{\"generation\": 3, \"names\": [", false, "NativeNames.json is damaged", true},
      {"huge", "{\"generation\": 1, \"names\": [" + std::string(17 * 1024 * 1024, ' ') + "]}", false,
       "NativeNames.json is too large", true},
      {"read-only", "{\"generation\": 1, \"names\": []}", true, "NativeNames.json is read-only", false},
  };
  for (const Case& c : cases) {
    GameFolder game;
    game.Write("Tarvik/Natives.json", ReadFile(TARVIK_TEST_FIXTURES "/natives_small.json"));
    game.Write("Tarvik/NativeNames.json", c.content);
    std::string path = game.Path() + "/Tarvik/NativeNames.json";
    if (c.readOnly) chmod(path.c_str(), 0444);
    game.Script("tick.lua", "return { OnTick = function() print('tick ' .. type(PLAYER:PLAYER_ID())) end }");
    RunResult run = game.Run({"--frames", "2"});
    ASSERT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
    // One line per frame, and the userdata type shows that the native call itself returned a
    // value.
    EXPECT_EQ(run.Count("tick userdata"), 2) << c.what << "\n" << run.output;
    EXPECT_GE(run.Find(c.warning), 0) << c.what << "\n" << run.output;
    EXPECT_EQ(run.Find("ERROR"), -1) << c.what << "\n" << run.output;
    std::string now = game.Read("Tarvik/NativeNames.json");
    if (c.keptAsBad) {
      EXPECT_EQ(game.Read("Tarvik/NativeNames.json.bad"), c.content) << c.what;
      json written = json::parse(now, nullptr, false);
      ASSERT_TRUE(written.is_object()) << c.what;
      // The names start over at generation 1; the damaged file said 3, so continuing from its
      // number would fail here.
      EXPECT_EQ(written["generation"], 1) << c.what;
      // The new file is filled from the current database and does not stay an empty list.
      EXPECT_FALSE(written["names"].empty()) << c.what;
    } else {
      EXPECT_EQ(now, c.content) << c.what;
      // Nothing is left beside the read-only file either, so it and its surroundings show no trace
      // of an attempted save.
      EXPECT_FALSE(game.Exists("Tarvik/NativeNames.json.stamp")) << c.what;
      chmod(path.c_str(), 0644);
    }
  }
}

}  // namespace
