// The script services against scripts that push them: calls that fail by the
// hundred thousand, threads made and cancelled faster than they run, values
// of tens of megabytes, names with zero bytes in them, key names that are no
// text, bindings to the menu's keys, names as long as a file name can be and
// the debug library turned on the module's own functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_folder.h"

namespace {

class HostileScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string natives = ReadFile(TARVIK_TEST_FIXTURES "/natives_small.json");
    ASSERT_FALSE(natives.empty());
    game.Write("Tarvik/Natives.json", natives);
  }

  RunResult RunFrames(int frames) const { return game.Run({"--frames", std::to_string(frames), "--frame-ms", "16"}); }

  // The number printed after "<label> " on its first line, or -1.
  static double Number(const RunResult& run, const std::string& label) {
    int line = run.Find(label + " ");
    if (line < 0) return -1;
    const std::string& text = run.lines[line];
    return std::stod(text.substr(text.find(label + " ") + label.size() + 1));
  }

  GameFolder game;
};

constexpr double kMegabyte = 1024.0 * 1024.0;

// A failed tarvik.call raises its error while the callee's name (longer than
// a std::string keeps in place) was held in a temporary; under Windows no
// destructor runs as a Lua error unwinds, so each failure leaked the name.
// 200,000 failures leaked some 10 MB.
TEST_F(HostileScripts, FailedCallsLeaveMemoryFlat) {
  ASSERT_TRUE(game.InstallProbeModule());
  game.Script("an_exporting_script_with_a_long_name.lua", R"(
    tarvik.export("there", function() end)
    return {}
  )");
  game.Script("a_failing_script_with_a_long_name.lua", R"(
    tarvik.export("there", function() end)
    error("fails at its load")
  )");
  game.Script("caller.lua", R"(
    local probe = require("tarvik_probe")
    local function fail(times)
      for i = 1, times do
        assert(not pcall(tarvik.call, "an_exporting_script_with_a_long_name.lua", "not_there"))
        assert(not pcall(tarvik.call, "a_failing_script_with_a_long_name.lua", "there"))
      end
      collectgarbage()
      collectgarbage()
      return probe.memory_in_use()
    end
    print("missing: " .. select(2, pcall(tarvik.call, "an_exporting_script_with_a_long_name.lua", "not_there")))
    print("disabled: " .. select(2, pcall(tarvik.call, "a_failing_script_with_a_long_name.lua", "there")))
    -- 20,000 rounds a frame, two frames to settle, then five measured.
    local frame, before = 0
    return { OnTick = function()
      frame = frame + 1
      local now = fail(20000)
      if frame == 2 then before = now end
      if frame == 7 then print("failed calls grew " .. (now - before)) end
    end }
  )");
  RunResult run = RunFrames(7);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("missing: an_exporting_script_with_a_long_name.lua exports no 'not_there'"), 0) << run.output;
  EXPECT_GE(run.Find("disabled: a_failing_script_with_a_long_name.lua is disabled"), 0) << run.output;
  double growth = Number(run, "failed calls grew");
  ASSERT_GE(run.Find("failed calls grew"), 0) << run.output;
  EXPECT_LT(growth, 2 * kMegabyte) << "200,000 failed calls kept their names: " << run.output;
}

// Threads made and cancelled at once, 10,000 a frame, with no thread alive
// to give the schedule a turn; then threads cancelled while they wait for a
// time that never comes, beside one that lives on. Neither grows the schedule.
TEST_F(HostileScripts, CancelledThreadsLeaveTheSchedule) {
  ASSERT_TRUE(game.InstallProbeModule());
  game.Script("churn.lua", R"(
    local probe = require("tarvik_probe")
    local frame, waiting, marks = 0, {}, {}
    local function long_wait() tarvik.wait(1e12) end
    return { OnTick = function()
      frame = frame + 1
      if frame <= 60 then
        for i = 1, 10000 do tarvik.thread(print):cancel() end
      elseif frame == 61 then
        tarvik.thread(function() while true do tarvik.wait(0) end end)
      elseif frame <= 120 then
        for _, thread in ipairs(waiting) do thread:cancel() end
        waiting = {}
        for i = 1, 2000 do waiting[i] = tarvik.thread(long_wait) end
      end
      if frame == 10 or frame == 60 or frame == 70 or frame == 120 then
        collectgarbage()
        collectgarbage()
        marks[frame] = probe.memory_in_use()
      end
      if frame == 60 then print("cancelled at once grew " .. (marks[60] - marks[10])) end
      if frame == 120 then print("cancelled while waiting grew " .. (marks[120] - marks[70])) end
    end }
  )");
  RunResult run = RunFrames(121);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
  for (const char* label : {"cancelled at once grew", "cancelled while waiting grew"}) {
    ASSERT_GE(run.Find(label), 0) << label << "\n" << run.output;
    // 50 frames of 10,000 (or 2,000) entries of eight (or 24) bytes each: 4 MB or 2.4 MB.
    EXPECT_LT(Number(run, label), 1 * kMegabyte) << label << "\n" << run.output;
  }
}

// A 20 MB string emitted (refused: past the 4 MB of a frame), saved (refused:
// past the 1 MB of a data file), passed to an export and returned from one:
// once it is gone, so is the memory that packing it took.
TEST_F(HostileScripts, HugeValuesLeaveNoBufferBehind) {
  ASSERT_TRUE(game.InstallProbeModule());
  game.Script("echo.lua", R"(
    tarvik.export("take", function(t) return #t[1] end)
    tarvik.export("give", function() return {string.rep("g", 20 * 2^20)} end)
    return {}
  )");
  game.Script("sender.lua", R"(
    local probe = require("tarvik_probe")
    local function memory()
      collectgarbage()
      collectgarbage()
      return probe.memory_in_use()
    end
    local cases = {
      {"emit", function(s) return select(2, pcall(tarvik.emit, "big", s)) end},
      {"save", function(s) return select(2, pcall(tarvik.save, s)) end},
      {"call", function(s) return tarvik.call("echo.lua", "take", {s}) end},
      {"results", function() return #tarvik.call("echo.lua", "give")[1] end},
    }
    local frame, case, before = 0, 0
    return { OnTick = function()
      frame = frame + 1
      -- A case runs in one frame and is measured in the next, after the
      -- events of the first were delivered.
      if frame % 2 == 1 then
        if before then print(cases[case][1] .. " grew " .. (memory() - before)) end
        case = case + 1
        if not cases[case] then return end
        before = memory()
        local huge = string.rep("x", 20 * 2^20)
        print(cases[case][1] .. ": " .. tostring(cases[case][2](huge)))
      end
    end }
  )");
  RunResult run = RunFrames(10);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("emit: too many events this frame"), 0) << run.output;
  EXPECT_GE(run.Find("save: saved data too large (more than 1048576 bytes, at most 1048576)"), 0) << run.output;
  EXPECT_GE(run.Find("call: 20971520"), 0) << run.output;
  EXPECT_GE(run.Find("results: 20971520"), 0) << run.output;
  for (const char* label : {"emit grew", "save grew", "call grew", "results grew"}) {
    ASSERT_GE(run.Find(label), 0) << label << "\n" << run.output;
    EXPECT_LT(Number(run, label), 2 * kMegabyte) << label << "\n" << run.output;
  }
  EXPECT_FALSE(game.Exists("Tarvik/Data/sender.lua.json"));
}

// Event, script and export names are Lua strings: a zero byte is part of
// the name, not its end.
TEST_F(HostileScripts, NamesWithZeroBytesAreWholeNames) {
  game.Script("ev.lua", R"(
    tarvik.export("f", function() return "reached ev.lua" end)
    local function zero(value) print("a\\0b got " .. value) end
    local function plain(value) print("a got " .. value) end
    tarvik.on("a\0b", zero)
    tarvik.on("a", plain)
    local function shown(text) return (text:gsub("%z", "\\0")) end
    local frame = 0
    return { OnTick = function()
      frame = frame + 1
      if frame == 1 then
        tarvik.emit("a\0b", 1)
        tarvik.emit("a", 2)
      elseif frame == 2 then
        tarvik.off("a\0b", zero)
        tarvik.emit("a\0b", 3)
        tarvik.emit("a", 4)
        print("call: " .. shown(select(2, pcall(tarvik.call, "ev.lua\0junk", "f"))))
        print("export: " .. shown(select(2, pcall(tarvik.call, "ev.lua", "f\0g"))))
        print("plain call: " .. tarvik.call("ev.lua", "f"))
      end
    end }
  )");
  RunResult run = RunFrames(4);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
  for (const char* line : {"a\\0b got 1", "a got 2", "a got 4", "plain call: reached ev.lua"}) {
    EXPECT_EQ(run.Count(line), 1) << line << "\n" << run.output;
  }
  EXPECT_EQ(run.Find("a\\0b got 3"), -1) << "the handler was turned off: " << run.output;
  EXPECT_GE(run.Find("call: no script ev.lua\\0junk"), 0) << run.output;
  EXPECT_GE(run.Find("export: ev.lua exports no 'f\\0g'"), 0) << run.output;
}

// debug.setupvalue leaves the module's C functions alone (as Lua 5.1's
// does): they trust their upvalues, their script and their metatables.
TEST_F(HostileScripts, TheDebugLibraryCannotReplaceTheModulesUpvalues) {
  game.Script("meddler.lua", R"(
    local results = {}
    -- Another light userdata of the state, in place of the script.
    local own = select(2, debug.getupvalue(tarvik.save, 1))
    local other
    for key in pairs(debug.getregistry()) do
      if type(key) == "userdata" and key ~= own then other = key end
    end
    results[#results + 1] = tostring((debug.setupvalue(tarvik.save, 1, other)))
    results[#results + 1] = tostring((debug.setupvalue(tarvik.thread, 4, "not a metatable")))
    results[#results + 1] = tostring((debug.setupvalue(tarvik.key, 5, 42)))
    print("setupvalue: " .. table.concat(results, " "))
    local function f() return results end
    print("lua function: " .. tostring(debug.setupvalue(f, 1, {})))
    print("saved: " .. tostring(tarvik.save({1, 2})))
    local thread = tarvik.thread(function() tarvik.wait(0) end)
    print("thread: " .. tostring(thread:alive()))
    print("key: " .. tarvik.key("jump", 0x20):code())
    collectgarbage()
    return {}
  )");
  RunResult run = RunFrames(2);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
  for (const char* line : {"setupvalue: nil nil nil", "lua function: results", "saved: true", "thread: true",
                           "key: 32"}) {
    EXPECT_GE(run.Find(line), 0) << line << "\n" << run.output;
  }
  EXPECT_TRUE(game.Exists("Tarvik/Data/meddler.lua.json"));
}

// A key name must be text: Settings.json keeps the binding under it, and a
// name that is not UTF-8 would come back as another name.
TEST_F(HostileScripts, KeyNamesThatAreNotTextAreRefused) {
  game.Script("keys.lua", R"(
    print("latin-1: " .. select(2, pcall(tarvik.key, "caf\233", 0x20)))
    print("utf-8: " .. tarvik.key("caf\195\169", 0x20):code())
    return {}
  )");
  RunResult run = RunFrames(1);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("latin-1: bad argument #1 to '?' (must be UTF-8 text)"), 0) << run.output;
  EXPECT_GE(run.Find("utf-8: 32"), 0) << run.output;
}

// Bindings in Settings.json to the menu's keys or its hotkey are refused as
// the Keys page refuses them: a WARNING, and the key keeps its default.
TEST_F(HostileScripts, SettingsCannotBindTheMenusKeys) {
  game.Write("Tarvik/Settings.json",
             R"({"menu_hotkey": 119, "keys": {"keys.lua": {"down": 98, "hotkey": 119, "fire": 70}}})");
  game.Script("keys.lua", R"(
    print("codes: " .. tarvik.key("down", 0x20):code() .. " " .. tarvik.key("hotkey", 0x21):code() .. " " ..
          tarvik.key("fire", 0x22):code())
    return {}
  )");
  RunResult run = RunFrames(1);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("codes: 32 33 70"), 0) << run.output;
  int down = run.Find("Settings.json: \"keys\".\"keys.lua\".\"down\" binds VK_NUMPAD2, which is a menu key: the key "
                      "stays on VK_SPACE, and the entry is left as it is");
  ASSERT_GE(down, 0) << run.output;
  EXPECT_NE(run.lines[down].find("WARNING"), std::string::npos) << run.lines[down];
  EXPECT_GE(run.Find("Settings.json: \"keys\".\"keys.lua\".\"hotkey\" binds VK_F8, which opens the menu: the key "
                     "stays on VK_PRIOR, and the entry is left as it is"),
            0)
      << run.output;
  EXPECT_NE(game.Read("Tarvik/Settings.json").find("\"down\": 98"), std::string::npos) << "the entry is kept";
}

// A script whose name is as long as a file name may be (its data file's
// name too) saves: the temporary file it is written through has a short name.
TEST_F(HostileScripts, ScriptsWithTheLongestNamesSave) {
  // 245 + ".lua" + ".json": the 254 bytes of the data file's name.
  const std::string name = std::string(245, 'n') + ".lua";
  game.Script(name, R"(
    print("saved: " .. tostring(tarvik.save({kept = true})))
    print("loaded: " .. tostring(tarvik.load().kept))
    return {}
  )");
  RunResult run = RunFrames(1);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("saved: true"), 0) << run.output;
  EXPECT_GE(run.Find("loaded: true"), 0) << run.output;
  EXPECT_TRUE(game.Exists("Tarvik/Data/" + name + ".json"));
  EXPECT_TRUE(game.TemporaryFiles("Tarvik/Data").empty());
}

}  // namespace
