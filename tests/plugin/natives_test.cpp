// Scripts calling natives in the substitute host: the slots that reach the
// game, written by the runner's native trace, the values that come back, the
// errors for bad arguments, and the example scripts with their Natives.json.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game_folder.h"

namespace {

// A final newline adds no empty entry, so the last element is the last call traced.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class NativesInHost : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without its
  // database.
  void SetUp() override {
    std::string natives = ReadFile(TARVIK_TEST_FIXTURES "/natives_small.json");
    ASSERT_FALSE(natives.empty());
    game.Write("Tarvik/Natives.json", natives);
  }
  std::string TracePath() const { return game.Path() + "/natives.trace"; }

  GameFolder game;
};

TEST_F(NativesInHost, SlotsAndResultsOfRealSignatures) {
  // The calls in the main chunk run once, at load, in the order the expected trace lists them;
  // only OnTick adds calls per frame. The rawequal part asks for the same ped again and expects
  // the very same Lua object, not just an equal one. native.info only looks up the hash, so it
  // leaves no trace line.
  game.Script("calls.lua", R"(
    local ped = PLAYER:GET_PLAYER_PED(PLAYER:PLAYER_ID())
    local position = ENTITY:GET_ENTITY_COORDS(ped, true, false)
    ENTITY:SET_ENTITY_COORDS(ped, position, false, true, false, true)
    PAD:IS_CONTROL_PRESSED(-1, 4294967295)
    MISC:VAR_STRING(10, 7, 1.5, true)
    native.call("ENTITY", "GET_ENTITY_HEADING", ped)
    print("values: " .. tostring(ped) .. " | " .. tostring(position) .. " | " ..
          tostring(rawequal(ped, PLAYER:GET_PLAYER_PED(PLAYER:PLAYER_ID()))) .. " | " ..
          native.call("ENTITY", "GET_ENTITY_HEADING", ped) .. " | " ..
          tostring(ENTITY:IS_ENTITY_DEAD(ped)) .. " | " .. ENTITY:GET_ENTITY_MODEL(ped) .. " | " ..
          native.info("PLAYER", "GET_PLAYER_PED").hash)
    return { OnTick = function() PLAYER:PLAYER_ID() end }
  )");
  // PLAYER_ID is given no result and its 0 shows up as the argument of GET_PLAYER_PED. The last
  // two results test conversion: 0x100000001 must read as true although it has bits above the low
  // 32, and 0xFFFFFFFF must print as 4294967295, not -1.
  RunResult run = game.Run({"--frames", "2", "--trace-natives", TracePath(),
                            "--native-result", "0x275F255ED201B937=42",
                            "--native-result", "0xA86D5F069399F44D=vec:1.5,-2,3",
                            "--native-result", "0xC230DD956E2F5507=90.5",
                            "--native-result", "0x7D5B1F88E7504BBA=0x100000001",
                            "--native-result", "0xDA76A9F39210D365=0xFFFFFFFF"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
  EXPECT_GE(run.Find("values: Ped: 42 | Vector3: 1.500, -2.000, 3.000 | true | 90.5 | true | 4294967295 | "
                     "0x275f255ed201b937"), 0)
      << run.output;

  std::vector<std::string> trace = Lines(ReadFile(TracePath()));
  // Each entry is the frame, the hash and one 64-bit slot per value. SET_ENTITY_COORDS takes six
  // Lua arguments but fills eight slots, because the vector spreads over three: 42 is 0x2a, then
  // 1.5, -2 and 3 as 32-bit float bits, then the four booleans as 0 or 1. For IS_CONTROL_PRESSED,
  // -1 and 4294967295 give the same slot, since the upper half stays zero. In VAR_STRING the
  // number 7 goes in as an integer and 1.5 as a float.
  const std::vector<std::string> expected = {
      "0 0x217E9DC48139933D",
      "0 0x275F255ED201B937 0x0000000000000000",
      "0 0xA86D5F069399F44D 0x000000000000002a 0x0000000000000001 0x0000000000000000",
      "0 0x06843DA7060A026B 0x000000000000002a 0x000000003fc00000 0x00000000c0000000 0x0000000040400000 "
      "0x0000000000000000 0x0000000000000001 0x0000000000000000 0x0000000000000001",
      "0 0xF3A21BCD95725A4A 0x00000000ffffffff 0x00000000ffffffff",
      "0 0xFA925AC00EB830B9 0x000000000000000a 0x0000000000000007 0x000000003fc00000 0x0000000000000001",
      "0 0xC230DD956E2F5507 0x000000000000002a",
      "0 0x217E9DC48139933D",
      "0 0x275F255ED201B937 0x0000000000000000",
      "0 0xC230DD956E2F5507 0x000000000000002a",
      "0 0x7D5B1F88E7504BBA 0x000000000000002a",
      "0 0xDA76A9F39210D365 0x000000000000002a",
  };
  // The two extra lines are the OnTick calls, one for each frame. Stopping here on a short trace
  // keeps the indexing below in range.
  ASSERT_GE(trace.size(), expected.size() + 2) << ReadFile(TracePath());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(trace[i], expected[i]) << "call " << i;
  // Each frame's OnTick call carries that frame's number.
  EXPECT_EQ(trace[trace.size() - 2], "0 0x217E9DC48139933D");
  // Frames count from 0, so the second and last one is 1.
  EXPECT_EQ(trace.back(), "1 0x217E9DC48139933D");
}

TEST_F(NativesInHost, BadArgumentsDisableTheScriptWithoutACall) {
  // OnTick would fail in each of the three frames, so finding its error just once shows that the
  // script was disabled after the first.
  game.Script("bad.lua", R"(
    return { OnTick = function() ENTITY:GET_ENTITY_COORDS("not a ped", true, false) end }
  )");
  game.Script("nested.lua", R"(
    local ok, message = pcall(function() return ENTITY:GET_ENTITY_COORDS(PLAYER:GET_PLAYER_PED()) end)
    print("nested: " .. tostring(message))
    return {}
  )");
  RunResult run = game.Run({"--frames", "3", "--trace-natives", TracePath()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count("(Entity expected, got string)"), 1) << run.output;
  int nested = run.Find("nested: ");
  ASSERT_GE(nested, 0) << run.output;
  EXPECT_NE(run.lines[nested].find("nested.lua:2: insufficient arguments (1 expected, got 0)"), std::string::npos);
  std::string trace = ReadFile(TracePath());
  // This is the hash of GET_ENTITY_COORDS, which both scripts try to call: a rejected argument
  // must stop the call before it reaches the game.
  EXPECT_EQ(trace.find("0xA86D5F069399F44D"), std::string::npos) << trace;
}

TEST(NativeExamples, DemoScriptCallsNatives) {
  GameFolder game;
  const std::string examples = TARVIK_TEST_FIXTURES "/../../examples";
  std::string natives = ReadFile(examples + "/Natives.json");
  std::string demo = ReadFile(examples + "/scripts/natives_demo.lua");
  ASSERT_FALSE(natives.empty());
  ASSERT_FALSE(demo.empty());
  game.Write("Tarvik/Natives.json", natives);
  game.Script("natives_demo.lua", demo);
  std::string trace = game.Path() + "/natives.trace";
  // Counted from 0, 101 frames end with number 100, the one looked for in the output. Both natives
  // return 7 so that the check on the trace can recognise that value as the first slot of
  // GET_ENTITY_COORDS.
  RunResult run = game.Run({"--frames", "101", "--trace-natives", trace, "--native-result",
                            "0x096275889B8E0EE0=7", "--native-result", "0x275F255ED201B937=7"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
  EXPECT_GE(run.Find("natives_demo.lua: Vector3 ENTITY.GET_ENTITY_COORDS(Entity entity, BOOL alive, BOOL realCoords)"), 0)
      << run.output;
  EXPECT_GE(run.Find("natives_demo.lua: frame 100"), 0) << run.output;
  EXPECT_NE(ReadFile(trace).find("0xA86D5F069399F44D 0x0000000000000007"), std::string::npos);
}

}  // namespace
