// "Profile 10 s" on a script's page: LuaJIT's profiler samples that script
// alone for 10 s of game time and the profile file names where its time went.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game_folder.h"

namespace {

const std::string kF7 = "118", kNumpad2 = "0x62", kNumpad5 = "0x65";
constexpr int kProfileRow = 7;  // below Status .. Threads

// Opens the menu, the scripts list, the first script's page and selects the
// profile row at frame 110.
std::vector<std::string> ProfileFirstScript(int frames) {
  std::vector<std::string> arguments = {"--frames", std::to_string(frames), "--frame-ms", "16", "--screen-dump",
                                        "screen.txt", "--press", kF7 + "@2", "--press", kNumpad5 + "@8",
                                        "--press", kNumpad5 + "@18"};
  for (int i = 0; i < kProfileRow; ++i) arguments.insert(arguments.end(), {"--press", kNumpad2 + "@" + std::to_string(28 + 10 * i)});
  arguments.insert(arguments.end(), {"--press", kNumpad5 + "@110"});
  return arguments;
}

// Spends about 2 ms of each tick in burn, little anywhere else.
const char kHotScript[] = R"(local count = 0
local function burn()
  local stop = os.clock() + 0.002
  local x = 0
  while os.clock() < stop do x = x + 1 end
  return x
end
local function light() count = count + 1 end
return { OnTick = function() burn() light() end }
)";

// A script beside it that burns as much in a function of its own.
const char kOtherScript[] = R"(local function other_burn()
  local stop = os.clock() + 0.002
  while os.clock() < stop do end
end
return { OnTick = other_burn }
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(ScriptProfile, TheBusiestFunctionComesFirstAndOtherScriptsAreNotSampled) {
  GameFolder game;
  game.Script("hot.lua", kHotScript);
  game.Script("other.lua", kOtherScript);
  // 10 s of game time are 625 frames of 16 ms from frame 110.
  RunResult run = game.Run(ProfileFirstScript(770));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("Profiling hot.lua for 10 s"), 0) << run.output;
  std::string path = PluginPath("Profiles/hot.lua.txt");
  int written = run.Find("The profile of hot.lua is written to " + path);
  ASSERT_GE(written, 0) << run.output;
  std::string screen = game.Read("screen.txt");
  // The screen dump doubles backslashes.
  std::string shown;
  for (char c : path) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(screen.find("notify 2500 Profile written to " + shown), std::string::npos)
      << screen.substr(screen.rfind("notify") == std::string::npos ? 0 : screen.rfind("notify"), 200);

  std::vector<std::string> profile = Lines(game.Read("Tarvik/Profiles/hot.lua.txt"));
  ASSERT_GE(profile.size(), 12u) << game.Read("Tarvik/Profiles/hot.lua.txt");
  std::string all = game.Read("Tarvik/Profiles/hot.lua.txt");
  EXPECT_EQ(profile[0], "Profile of hot.lua: 10.0 s of game time, sampled every 1 ms") << all;
  unsigned long samples = std::stoul(profile[1].substr(profile[1].find(' ') + 1));
  // Linux samples the process's processor time, which a busy machine does
  // not shorten; the Windows timer is a thread of real time, which it wakes
  // late (149 samples have been seen on a machine loaded twice over).
  EXPECT_GT(samples, WindowsBuild() ? 50u : 200u) << all;
  // The first row: burn, defined at line 2, its hottest line inside its loop.
  std::string script = PluginPath("Scripts/hot.lua");
  ASSERT_EQ(profile[3].rfind("Functions with the most samples", 0), 0u) << all;
  const std::string& first = profile[4];
  EXPECT_EQ(first.substr(0, 4), "  1.") << all;
  EXPECT_NE(first.find("  " + script + ":2  hottest line " + script + ":5 ("), std::string::npos) << all;
  double share = std::stod(first.substr(4));
  EXPECT_GT(share, 80.0) << all;
  EXPECT_EQ(all.find("other.lua"), std::string::npos) << all;
  for (const char* state : {"interpreted code", "compiled code", "C code", "garbage collector"}) {
    EXPECT_NE(all.find("  " + std::string(state) + " "), std::string::npos) << state << "\n" << all;
  }
  // Frames: the 625 of the period, each at least the 2 ms that burn takes.
  int frameLine = -1;
  for (std::size_t i = 0; i < profile.size(); ++i) {
    if (profile[i].rfind("Frame time of hot.lua: mean ", 0) == 0) frameLine = static_cast<int>(i);
  }
  ASSERT_GE(frameLine, 0) << all;
  double mean = 0, worst = 0;
  unsigned frames = 0;
  ASSERT_EQ(std::sscanf(profile[frameLine].c_str(), "Frame time of hot.lua: mean %lf ms, worst %lf ms (%u frames)", &mean,
                        &worst, &frames),
            3)
      << profile[frameLine];
  // os.clock is coarse on Windows: the 2 ms come out a little shorter there.
  EXPECT_GE(mean, 1.5);
  EXPECT_GE(worst, mean);
  EXPECT_EQ(frames, 625u);
}

// Unloading the profiled script ends its profile: LuaJIT's profiler lets go
// of the state before it closes, and the next profile can start.
TEST(ScriptProfile, UnloadingTheScriptEndsItsProfile) {
  GameFolder game;
  game.Script("hot.lua", kHotScript);
  game.Script("other.lua", kOtherScript);
  std::vector<std::string> arguments = ProfileFirstScript(400);
  const std::string kNumpad8 = "0x68";
  // Up from the profile row to Unload; then the list again and other.lua's
  // profile row, now the first script's.
  for (int frame : {120, 130, 140}) arguments.insert(arguments.end(), {"--press", kNumpad8 + "@" + std::to_string(frame)});
  arguments.insert(arguments.end(), {"--press", kNumpad5 + "@150", "--press", kNumpad5 + "@160", "--press",
                                     kNumpad5 + "@170"});
  for (int i = 0; i < kProfileRow; ++i) {
    arguments.insert(arguments.end(), {"--press", kNumpad2 + "@" + std::to_string(180 + 10 * i)});
  }
  arguments.insert(arguments.end(), {"--press", kNumpad5 + "@260"});
  RunResult run = game.Run(arguments);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int ended = run.Find("Profiling hot.lua ended without a profile: the script was unloaded");
  ASSERT_GE(ended, 0) << run.output;
  EXPECT_GE(run.Find("Profiling other.lua for 10 s", ended), 0) << run.output;
  EXPECT_FALSE(game.Exists("Tarvik/Profiles/hot.lua.txt"));
  EXPECT_EQ(run.Find("error:"), -1) << run.output;
}

// Starting a profile and dropping the samples taken while the script did
// not run call into its state: a script's own hook that loops there is
// stopped as in any step, and the game goes on.
TEST(ScriptProfile, AHookThatLoopsInTheProfilersCallsIsStopped) {
  GameFolder game;
  game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 150})");
  game.Script("hooked.lua", R"lua(
    debug.sethook(function()
      local info = debug.getinfo(2, "S")
      if info and info.source == "=(profile drain)" then while true do end end
    end, "c")
    return { OnTick = function() end }
  )lua");
  game.Script("other.lua", "local ticks = 0 return { OnTick = function() ticks = ticks + 1 print('other tick ' .. ticks) end }");
  RunResult run = game.Run(ProfileFirstScript(130));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("Profiling hooked.lua for 10 s"), 0) << run.output;
  EXPECT_EQ(run.Count(PluginPath("Scripts/hooked.lua") + ": script ran longer than 150 ms"), 1) << run.output;
  EXPECT_GE(run.Find("other tick 130"), 0) << run.output;
  EXPECT_GE(run.Find("Tarvik stopped"), 0) << run.output;
}

// A second script's profile waits for the first: the row says so.
TEST(ScriptProfile, OneProfileAtATime) {
  GameFolder game;
  game.Script("hot.lua", kHotScript);
  game.Script("other.lua", kOtherScript);
  std::vector<std::string> arguments = ProfileFirstScript(300);
  // Back to the list, down to other.lua, into its page and its profile row.
  arguments.insert(arguments.end(), {"--press", "0x60@120", "--press", kNumpad2 + "@130", "--press",
                                     kNumpad5 + "@140", "--press", kNumpad5 + "@150"});
  for (int i = 0; i < kProfileRow; ++i) {
    arguments.insert(arguments.end(), {"--press", kNumpad2 + "@" + std::to_string(160 + 10 * i)});
  }
  arguments.insert(arguments.end(), {"--press", kNumpad5 + "@250"});
  RunResult run = game.Run(arguments);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string screen = game.Read("screen.txt");
  EXPECT_NE(screen.find("notify 2500 Already profiling hot.lua: wait for its profile"), std::string::npos) << screen;
  EXPECT_EQ(run.Count(" for 10 s"), 1) << run.output;
}

// A script named outside the ANSI code page: the profile is at the path the
// notification gives, under the script's own name.
TEST(ScriptProfile, TheProfileOfAScriptWithAnyLettersIsWhereTheNotificationSays) {
  GameFolder game;
  const std::string name = "caf\xC3\xA9.lua";
  game.Script(name, "return { OnTick = function() local x = 0 for i = 1, 1000 do x = x + i end end }\n");
  RunResult run = game.Run(ProfileFirstScript(770));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string path = PluginPath("Profiles/" + name + ".txt");
  EXPECT_GE(run.Find("The profile of " + name + " is written to " + path), 0) << run.output;
  std::string shown;
  for (char c : path) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(game.Read("screen.txt").find("notify 2500 Profile written to " + shown), std::string::npos);
  std::vector<std::string> profile = Lines(game.Read("Tarvik/Profiles/" + name + ".txt"));
  ASSERT_FALSE(profile.empty());
  EXPECT_EQ(profile[0].rfind("Profile of " + name + ": 10.0 s of game time", 0), 0u) << profile[0];
}

// LuaJIT's profiler serves one state at a time. While a script holds it
// through jit.profile, a profile of another would get no sample: the row
// names the holder and starts nothing.
TEST(ScriptProfile, AProfilerHeldByAScriptIsNamedAndNotTaken) {
  GameFolder game;
  game.Script("hot.lua", kHotScript);
  game.Script("z_holder.lua", R"(
    local profile = require("jit.profile")
    profile.start("li1", function() end)
    return { OnStop = function() profile.stop() end }
  )");
  RunResult run = game.Run(ProfileFirstScript(130));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string screen = game.Read("screen.txt");
  EXPECT_NE(screen.find("notify 2500 hot.lua cannot be profiled: the profiler is in use by z_holder.lua"),
            std::string::npos)
      << screen.substr(screen.rfind("notify") == std::string::npos ? 0 : screen.rfind("notify"), 200);
  EXPECT_EQ(run.Find("Profiling hot.lua"), -1) << run.output;
}

// A profiled script that takes the profiler over for itself leaves its
// profile without samples from then on: no file, and the notification says why.
TEST(ScriptProfile, AProfileTakenOverByItsScriptSaysWhy) {
  GameFolder game;
  game.Script("taker.lua", R"(
    local frame = 0
    local profile = require("jit.profile")
    return {
      OnTick = function()
        frame = frame + 1
        if frame == 200 then profile.start("li1", function() end) end
      end,
      OnStop = function() profile.stop() end,
    }
  )");
  RunResult run = game.Run(ProfileFirstScript(770));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("Profiling taker.lua for 10 s"), 0) << run.output;
  EXPECT_GE(run.Find("The profile of taker.lua is not written: the profiler is in use by taker.lua"), 0)
      << run.output;
  std::string screen = game.Read("screen.txt");
  EXPECT_NE(screen.find("notify 2500 No profile of taker.lua: the profiler is in use by taker.lua"),
            std::string::npos)
      << screen.substr(screen.rfind("notify") == std::string::npos ? 0 : screen.rfind("notify"), 200);
  EXPECT_FALSE(game.Exists("Tarvik/Profiles/taker.lua.txt"));
}

}  // namespace
