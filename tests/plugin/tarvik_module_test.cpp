// The module tarvik in the substitute host: threads that wait on the game's
// tick count, events between scripts and exported functions, with what
// crosses between states copied and what cannot be copied refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_folder.h"

namespace {

const std::string kF7 = "118", kNumpad2 = "0x62", kNumpad5 = "0x65";

// A game folder with the small native database, so that the only errors
// in the log are the scripts'.
class TarvikModule : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string natives = ReadFile(TARVIK_TEST_FIXTURES "/natives_small.json");
    ASSERT_FALSE(natives.empty());
    game.Write("Tarvik/Natives.json", natives);
  }
  GameFolder game;
};

// Runs the folder's scripts for frames frames of 16 ms each.
RunResult RunFrames(const GameFolder& game, int frames, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"--frames", std::to_string(frames), "--frame-ms", "16"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return game.Run(arguments);
}

// Presses that open the menu, the scripts list and the first script's page,
// then select its row number row (0 = Status) at frame at.
std::vector<std::string> SelectScriptRow(int row, int at) {
  std::vector<std::string> keys = {"--press", kF7 + "@2", "--press", kNumpad5 + "@8", "--press", kNumpad5 + "@18"};
  int frame = 28;
  for (int i = 0; i < row; ++i, frame += 10) {
    keys.insert(keys.end(), {"--press", kNumpad2 + "@" + std::to_string(frame)});
  }
  keys.insert(keys.end(), {"--press", kNumpad5 + "@" + std::to_string(std::max(at, frame))});
  return keys;
}

TEST_F(TarvikModule, WaitsFollowTheTickCount) {
  game.Script("waiter.lua", R"(
    local frame = 0
    tarvik.thread(function(a, b)
      print("start " .. frame .. " " .. a .. b)
      for i = 1, 3 do
        tarvik.wait(100)
        print("woke " .. frame)
      end
    end, "x", "y")
    local nextFrame = tarvik.thread(function()
      tarvik.wait(0)
      print("wait0 " .. frame)
      coroutine.yield()
      print("yield " .. frame)
    end)
    local cancelled = tarvik.thread(function() print("never runs") end)
    cancelled:cancel()
    print("alive " .. tostring(nextFrame:alive()) .. " " .. tostring(cancelled:alive()))
    return { OnTick = function()
      frame = frame + 1
      if frame == 4 then print("after " .. tostring(nextFrame:alive())) end
    end }
  )");
  RunResult run = RunFrames(game, 30);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The first turn comes in the first frame, after OnTick; 100 ms are seven
  // frames of 16 ms.
  for (const char* line : {"alive true false", "start 1 xy", "woke 8", "woke 15", "woke 22", "wait0 2", "yield 3",
                           "after false"}) {
    EXPECT_EQ(run.Count(line), 1) << line << "\n" << run.output;
  }
  EXPECT_EQ(run.Find("never runs"), -1);
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

TEST_F(TarvikModule, MisuseAndFailures) {
  game.Script("misuse.lua", R"(
    print("outside: " .. select(2, pcall(tarvik.wait, 10)))
    tarvik.thread(function()
      print("nested: " .. select(2, coroutine.resume(coroutine.create(function() tarvik.wait(1) end))))
      print("bad wait: " .. select(2, pcall(tarvik.wait, -1)))
    end)
    return {}
  )");
  game.Script("failing.lua", R"(
    local function explode() error("thread failed") end
    tarvik.thread(function() tarvik.wait(0) explode() end)
    tarvik.thread(function() for i = 1, 5 do tarvik.wait(0) end print("second thread ran on") end)
    return { OnTick = function() end }
  )");
  game.Script("good.lua", kGoodScript);
  RunResult run = RunFrames(game, 10);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("outside: tarvik.wait can only be called from a tarvik.thread"), 0) << run.output;
  EXPECT_GE(run.Find("nested: " + PluginPath("Scripts/misuse.lua") +
                     ":4: tarvik.wait can only be called from a tarvik.thread"),
            0)
      << run.output;
  EXPECT_GE(run.Find("bad wait: bad argument #1 to '?' (must be 0 or more milliseconds)"), 0) << run.output;
  // A thread's error disables its script, with the coroutine's traceback.
  int error = run.Find("failing.lua:2: thread failed");
  ASSERT_GE(error, 0) << run.output;
  EXPECT_NE(run.lines[error].find("ERROR"), std::string::npos);
  EXPECT_GE(run.Find("in function 'explode'", error), 0) << run.output;
  EXPECT_EQ(run.Find("second thread ran on"), -1) << run.output;
  EXPECT_EQ(run.Count("good tick "), 10) << run.output;
}

// A script may resume its thread's coroutine itself (coroutine.running()
// gives it away): a thread that ended there just ends, whatever it returned.
TEST_F(TarvikModule, AThreadTheScriptFinishedItselfEnds) {
  game.Script("hijack.lua", R"(
    local co
    local handle = tarvik.thread(function() co = coroutine.running() tarvik.wait(0) return print, 1, 2 end)
    local n = 0
    return { OnTick = function()
      n = n + 1
      if n == 2 then print("by hand: " .. tostring(coroutine.resume(co))) end
      if n == 4 then print("later: alive " .. tostring(handle:alive())) end
    end }
  )");
  RunResult run = RunFrames(game, 5);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("by hand: true"), 0) << run.output;
  EXPECT_GE(run.Find("later: alive false"), 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

TEST_F(TarvikModule, DisabledScriptsKeepTheirThreadsAndReloadEndsThem) {
  game.Script("counter.lua", R"(
    generation = (generation or 0) + 1
    local me = generation
    tarvik.thread(function()
      local count = 0
      while true do
        count = count + 1
        print("gen " .. me .. " count " .. count .. ".")
        tarvik.wait(0)
      end
    end)
    return {}
  )");
  // Toggle (row 2) off at frame 40 and on at frame 60.
  std::vector<std::string> keys = SelectScriptRow(2, 40);
  keys.insert(keys.end(), {"--press", kNumpad5 + "@60"});
  RunResult toggled = RunFrames(game, 80, keys);
  ASSERT_EQ(toggled.exitCode, 0) << toggled.output;
  // While disabled the thread does not run; enabled again, it goes on where
  // it was, without a count lost or repeated.
  int last = 0;
  while (toggled.Count("gen 1 count " + std::to_string(last + 1) + ".") == 1) ++last;
  EXPECT_EQ(toggled.Count("gen 1 count "), last) << toggled.output;
  EXPECT_GT(last, 45) << toggled.output;
  EXPECT_LT(last, 70) << toggled.output;

  // Reload (row 3) at frame 40: the first generation's thread ends with the old chunk.
  RunResult reloaded = RunFrames(game, 80, SelectScriptRow(3, 40));
  ASSERT_EQ(reloaded.exitCode, 0) << reloaded.output;
  int reload = reloaded.Find("gen 2 count 1");
  ASSERT_GE(reload, 0) << reloaded.output;
  EXPECT_EQ(reloaded.Find("gen 1 count", reload), -1) << reloaded.output;
  EXPECT_GE(reloaded.Find("gen 2 count 10.", reload), 0) << reloaded.output;
}

TEST_F(TarvikModule, ManyWaitingThreadsWakeOnTime) {
  game.Script("many.lua", R"(
    local frame, woken = 0, 0
    for i = 1, 10000 do
      tarvik.thread(function() tarvik.wait(1000 + i % 7) woken = woken + 1 end)
    end
    tarvik.thread(function() tarvik.wait(48) print("early one at " .. frame) end)
    return { OnTick = function()
      frame = frame + 1
      if woken > 0 and not reported then reported = true print("first of many at " .. frame .. ": " .. woken) end
    end }
  )");
  RunResult run = RunFrames(game, 70);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("early one at 4"), 0) << run.output;
  // 1000 ms after the first turn: frame 64 is the first at 1008 ms on.
  EXPECT_GE(run.Find("first of many at 65: "), 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

// Prints what a handler got, one value after another, tables with their
// keys in a fixed order, so that a line shows every value exactly.
const char kDescribe[] = R"(
local function describe(value)
  local kind = type(value)
  if kind == "table" then
    local keys = {}
    for key in pairs(value) do keys[#keys + 1] = key end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, key in ipairs(keys) do parts[#parts + 1] = describe(key) .. "=" .. describe(value[key]) end
    return "{" .. table.concat(parts, ",") .. (getmetatable(value) and " with metatable" or "") .. "}"
  elseif kind == "string" then
    return string.format("%q", value):gsub("\n", "n")
  elseif kind == "number" then
    return string.format("%.17g", value)
  end
  return tostring(value)
end
function describeAll(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = describe((select(i, ...))) end
  return table.concat(parts, " ")
end
local frame = 0
function Frame() return frame end
function CountFrame() frame = frame + 1 end
)";

std::string Receiver(const std::string& name, const std::string& more = "") {
  return std::string(kDescribe) + R"(
    tarvik.on("values", function(...) print(")" + name + R"( values at " .. Frame() .. ": " .. describeAll(...)) end)
    tarvik.on("order", function(what) print(")" + name + R"( order " .. what .. " at " .. Frame()) end)
  )" + more + R"(
    return { OnTick = CountFrame }
  )";
}

TEST_F(TarvikModule, EventsCarryCopiesToEveryListener) {
  game.Script("a.lua", Receiver("a", R"(
    local ped = PLAYER:GET_PLAYER_PED(PLAYER:PLAYER_ID())
    local position = ENTITY:GET_ENTITY_COORDS(ped, true, false)
    tarvik.on("check", function(received)
      print("a handle same object: " .. tostring(rawequal(received, ped)))
    end)
    tarvik.thread(function()
      tarvik.emit("order", "first")
      tarvik.emit("values", nil, true, false, 42, 0.1, 2^53, -0.0, 1/0, "zero\0byte",
                  setmetatable({1, 2, {deep = {"er"}}, [true] = "t", [1.5] = "f", [-7] = ped}, {__index = {}}),
                  ped, position, nil)
      tarvik.emit("order", "second")
      tarvik.emit("check", ped)
      tarvik.wait(100)
      print("a position kept: " .. tostring(position))
    end)
  )"));
  game.Script("b.lua", Receiver("b", R"(
    tarvik.on("values", function(...)
      local v = select(12, ...)
      print("b got " .. tostring(v) .. " and " .. tostring(select(11, ...)))
      v.x = 99
    end)
  )"));
  game.Script("c.lua", Receiver("c", R"(
    tarvik.thread(function() tarvik.emit("order", "third") end)
  )"));
  RunResult run = RunFrames(game, 12, {"--native-result", "0x275F255ED201B937=42", "--native-result",
                                       "0xA86D5F069399F44D=vec:1.5,-2,3"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
  // The threads run in frame 1; the events arrive in frame 2 before any
  // OnTick, in the order emitted, to every listener, the sender too.
  std::vector<int> order;
  for (const char* line : {"a order first at 1", "b order first at 1", "c order first at 1", "a order second at 1",
                           "b order second at 1", "c order second at 1", "a order third at 1", "b order third at 1",
                           "c order third at 1"}) {
    order.push_back(run.Find(line));
    EXPECT_GE(order.back(), 0) << line << "\n" << run.output;
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << run.output;
  const std::string values =
      " values at 1: nil true false 42 0.10000000000000001 9007199254740992 -0 inf \"zero\\0byte\" "
      "{-7=Ped: 42,1=1,1.5=\"f\",2=2,3={\"deep\"={1=\"er\"}},true=\"t\"} Ped: 42 Vector3: 1.500, -2.000, 3.000 nil";
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(run.Count(name + values), 1) << name << "\n" << run.output;
  EXPECT_GE(run.Find("b got Vector3: 1.500, -2.000, 3.000 and Ped: 42"), 0) << run.output;
  // A handle arrives as the receiver's own object of it; a vector as a copy.
  EXPECT_GE(run.Find("a handle same object: true"), 0) << run.output;
  EXPECT_GE(run.Find("a position kept: Vector3: 1.500, -2.000, 3.000"), 0) << run.output;
}

TEST_F(TarvikModule, WhatCannotBeSentIsRefused) {
  game.Script("sender.lua", R"(
    local ffi = require("ffi")
    local deep = {}
    local inner = deep
    for i = 1, 16 do inner[1] = {} inner = inner[1] end
    local fifteen = {}
    inner = fifteen
    for i = 1, 15 do inner[1] = {} inner = inner[1] end
    local cyclic = {}
    cyclic.me = {up = cyclic}
    local shared = {}
    local cases = {
      {"function", print}, {"thread", coroutine.create(print)}, {"userdata", newproxy()},
      {"cdata", ffi.new("int", 1)}, {"buffer", native.new("int", 4)}, {"deep", deep}, {"cyclic", cyclic},
      {"key", {[print] = 1}}, {"inside", {1, {2, {f = print}}}},
    }
    for _, case in ipairs(cases) do
      local ok, message = pcall(function() tarvik.emit("e", 1, case[2]) end)
      print(case[1] .. ": " .. tostring(ok) .. " " .. message)
    end
    print("fifteen: " .. tostring(pcall(tarvik.emit, "e", fifteen)))
    print("shared: " .. tostring(pcall(tarvik.emit, "e", {shared, shared})))
    local frame = 0
    return { OnTick = function()
      frame = frame + 1
      if frame == 1 then
        local sent = 0
        for i = 1, 10000 do tarvik.emit("flood", i) sent = sent + 1 end
        print("flood: " .. sent .. " " .. select(2, pcall(tarvik.emit, "flood", 0)))
      elseif frame == 2 then
        print("next frame: " .. tostring(pcall(tarvik.emit, "flood", -1)))
        print("too large: " .. select(2, pcall(tarvik.emit, "big", string.rep("x", 5 * 1024 * 1024))))
      end
    end }
  )");
  game.Script("counter.lua", R"(
    local count, last = 0, nil
    tarvik.on("flood", function(i) count = count + 1 last = i end)
    return { OnTick = function() if count > 0 then print("counted " .. count .. " last " .. last) count = 0 end end }
  )");
  RunResult run = RunFrames(game, 4);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const char* const refused[][2] = {
      {"function", "#3 to 'emit' (cannot send a function to another script)"},
      {"thread", "#3 to 'emit' (cannot send a thread to another script)"},
      {"userdata", "#3 to 'emit' (cannot send a userdata to another script)"},
      {"cdata", "#3 to 'emit' (cannot send a cdata to another script)"},
      {"buffer", "#3 to 'emit' (cannot send a userdata to another script)"},
      {"deep", "#3 to 'emit' (cannot send a table nested deeper than 16 levels to another script)"},
      {"cyclic", "#3 to 'emit' (cannot send a cyclic table to another script)"},
      {"key", "#3 to 'emit' (cannot send a function to another script)"},
      {"inside", "#3 to 'emit' (cannot send a function to another script)"},
  };
  for (const auto& [what, message] : refused) {
    std::string line = std::string(what) + ": false " + PluginPath("Scripts/sender.lua") + ":18: bad argument " + message;
    EXPECT_EQ(run.Count(line), 1) << line << "\n" << run.output;
  }
  EXPECT_GE(run.Find("fifteen: true"), 0) << run.output;
  EXPECT_GE(run.Find("shared: true"), 0) << run.output;
  EXPECT_GE(run.Find("flood: 10000 too many events this frame"), 0)
      << run.output;
  // The next frame's queue starts empty; refused events were never queued.
  EXPECT_GE(run.Find("counted 10000 last 10000"), 0) << run.output;
  EXPECT_GE(run.Find("next frame: true"), 0) << run.output;
  EXPECT_GE(run.Find("counted 1 last -1"), 0) << run.output;
  EXPECT_GE(run.Find("too large: too many events this frame"), 0)
      << run.output;
}

TEST_F(TarvikModule, AHandlersErrorIsItsScriptsAlone) {
  game.Script("a.lua", R"(
    tarvik.on("go", function(n) print("a got " .. n) end)
    local n = 0
    return { OnTick = function() n = n + 1 if n <= 3 then tarvik.emit("go", n) end end }
  )");
  game.Script("b.lua", R"(
    tarvik.on("go", function(n) print("b got " .. n) if n == 2 then error("handler failed") end end)
    tarvik.on("go", function(n) print("b second handler " .. n) end)
    return {}
  )");
  game.Script("c.lua", R"(
    tarvik.on("go", function(n) print("c got " .. n) end)
    return {}
  )");
  RunResult run = RunFrames(game, 6);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* line : {"a got 1", "b got 1", "b second handler 1", "c got 1", "a got 2", "b got 2", "c got 2",
                           "a got 3", "c got 3"}) {
    EXPECT_EQ(run.Count(line), 1) << line << "\n" << run.output;
  }
  EXPECT_GE(run.Find("b.lua:2: handler failed"), 0) << run.output;
  // Disabled by its error, b gets no later event and runs no later handler.
  EXPECT_EQ(run.Find("b second handler 2"), -1) << run.output;
  EXPECT_EQ(run.Find("b got 3"), -1) << run.output;
}

TEST_F(TarvikModule, ExportsReturnCopiesAndRaiseInTheCaller) {
  game.Script("weather.lua", R"(
    local calls = 0
    tarvik.export("set", function(x, y, z)
      calls = calls + 1
      return x + y + z, "ok", {nested = {x, y}}, nil
    end)
    tarvik.export("fail", function() error("no weather today") end)
    tarvik.export("bad result", function() return print end)
    tarvik.export("calls", function() return calls end)
    return { OnStop = function() print("weather stop: " .. select(2, pcall(tarvik.call, "weather.lua", "calls"))) end }
  )");
  game.Script("broken.lua", R"(
    tarvik.export("x", function() return 1 end)
    return { OnTick = function() error("broken on purpose") end }
  )");
  game.Script("caller.lua", std::string(kDescribe) + R"(
    tarvik.export("ping", function(...) return "pong", ... end)
    local function try(...) return describeAll(pcall(tarvik.call, ...)) end
    return {
      OnTick = function()
        CountFrame()
        if Frame() ~= 2 then return end
        print("results: " .. describeAll(tarvik.call("weather.lua", "set", 1, 2, 3)))
        print("fail: " .. try("weather.lua", "fail"))
        print("after fail: " .. describeAll(tarvik.call("weather.lua", "calls")))
        print("bad result: " .. try("weather.lua", "bad result"))
        print("bad argument: " .. select(2, pcall(function() tarvik.call("weather.lua", "set", print) end)))
        print("missing export: " .. try("weather.lua", "nope"))
        print("missing script: " .. try("nowhere.lua", "set"))
        print("disabled: " .. try("broken.lua", "x"))
        print("self: " .. try("caller.lua", "ping"))
        print("self with arguments: " .. try("caller.lua", "ping", "a", 1))
      end,
      OnStop = function() print("caller stop: " .. select(2, pcall(tarvik.call, "weather.lua", "calls"))) end,
    }
  )");
  RunResult run = RunFrames(game, 4);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // As %q quotes it: a backslash of a Windows path doubled.
  std::string weather;
  for (char c : PluginPath("Scripts/weather.lua")) weather += c == '\\' ? std::string("\\\\") : std::string(1, c);
  for (const std::string& line : {
           std::string("results: 6 \"ok\" {\"nested\"={1=1,2=2}} nil"),
           "fail: false \"weather.lua: " + weather + ":7: no weather today\"",
           std::string("after fail: 1"),
           std::string("bad result: false \"weather.lua: cannot send a function to another script\""),
           std::string("bad argument #3 to 'call' (cannot send a function to another script)"),
           std::string("missing export: false \"weather.lua exports no 'nope'\""),
           std::string("missing script: false \"no script nowhere.lua\""),
           std::string("disabled: false \"broken.lua is disabled\""),
           std::string("self: true \"pong\""),
           // Its own arguments reach a script's own export too.
           std::string("self with arguments: true \"pong\" \"a\" 1"),
           // A script being unloaded can neither call nor be called.
           std::string("caller stop: weather.lua is disabled"),
           std::string("weather stop: weather.lua is disabled"),
       }) {
    EXPECT_EQ(run.Count(line), 1) << line << "\n" << run.output;
  }
}

TEST_F(TarvikModule, ExportsNestSixteenDeep) {
  const char kBouncer[] = R"(
    local other = "%s"
    tarvik.export("down", function(n)
      if n == 0 then return 0 end
      return 1 + tarvik.call(other, "down", n - 1)
    end)
    tarvik.thread(function()
      if other ~= "b.lua" then return end
      print("15 from a thread: " .. tarvik.call(other, "down", 15))
      print("16: " .. select(2, pcall(tarvik.call, other, "down", 16)))
      tarvik.wait(0)
      print("still enabled")
    end)
    return {}
  )";
  char a[sizeof kBouncer + 8], b[sizeof kBouncer + 8];
  std::snprintf(a, sizeof a, kBouncer, "b.lua");
  std::snprintf(b, sizeof b, kBouncer, "a.lua");
  game.Script("a.lua", a);
  game.Script("b.lua", b);
  RunResult run = RunFrames(game, 4);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GE(run.Find("15 from a thread: 15"), 0) << run.output;
  int deep = run.Find("16: ");
  ASSERT_GE(deep, 0) << run.output;
  EXPECT_NE(run.lines[deep].find("exports nested too deep"), std::string::npos) << run.lines[deep];
  EXPECT_GE(run.Find("still enabled"), 0) << run.output;
  EXPECT_EQ(run.Find("ERROR"), -1) << run.output;
}

// The file name is compared as the platform compares file names, also when
// calls have already found the script under one spelling of its name.
TEST_F(TarvikModule, ExportsAreFoundByTheFileNameAsThePlatformComparesIt) {
  game.Script("weather.lua", R"(
    tarvik.export("kind", function() return "fog" end)
    return {}
  )");
  game.Script("watch.lua", R"(
    local function try(file) local ok, kind = pcall(tarvik.call, file, "kind") return tostring(kind) end
    return { OnTick = function()
      for _, file in ipairs({"weather.lua", "WEATHER.LUA", "weather.lua", "Weather.Lua"}) do
        print(file .. ": " .. try(file))
      end
    end }
  )");
  RunResult run = RunFrames(game, 2);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count("weather.lua: fog"), 4) << run.output;
  for (const char* other : {"WEATHER.LUA", "Weather.Lua"}) {
    std::string expected = std::string(other) + ": " + (WindowsBuild() ? "fog" : "no script " + std::string(other));
    EXPECT_EQ(run.Count(expected), 2) << expected << "\n" << run.output;
  }
}

// Each resumption is a step of its own for the hang guard: a thread that
// loops is stopped and its script disabled; threads that each take 40 ms of
// real time, far below the limit, and together longer than it, are not.
// Their second round comes after more than 100 ms of frames, when the starts
// of all but the first are read from the processor's cycle counter.
TEST_F(TarvikModule, TheHangGuardWatchesEveryResumption) {
  constexpr int kPatientThreads = 8;
  game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 300})");
  game.Script("looper.lua", R"(
    tarvik.thread(function() tarvik.wait(0) while true do end end)
    return {}
  )");
  game.Script("patient.lua", std::string(kRealTimeSpin) + "local threads = " + std::to_string(kPatientThreads) + R"(
    for i = 1, threads do
      tarvik.thread(function()
        for round = 1, 2 do
          spin_real_time(0.04)
          print("patient thread " .. i .. " round " .. round .. " done")
          tarvik.wait(0)
        end
      end)
    end
    return {}
  )");
  game.Script("zz.lua", kGoodScript);
  RunResult run = RunFrames(game, 4);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.Count(PluginPath("Scripts/looper.lua") + ": script ran longer than 300 ms"), 1) << run.output;
  for (int round = 1; round <= 2; ++round) {
    for (int thread = 1; thread <= kPatientThreads; ++thread) {
      std::string line = "patient thread " + std::to_string(thread) + " round " + std::to_string(round) + " done";
      EXPECT_EQ(run.Count(line), 1) << line << "\n" << run.output;
    }
  }
  EXPECT_EQ(run.Count("good tick "), 4) << run.output;
}

TEST_F(TarvikModule, TheCallersTimeCoversTheExport) {
  game.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 150})");
  game.Script("spinner.lua", R"(
    tarvik.export("spin", function() while true do end end)
    tarvik.export("threads", function() return 1 end)
    tarvik.thread(function() while true do print("spinner runs on") tarvik.wait(0) end end)
    return {}
  )");
  game.Script("waiter.lua", R"(
    return { OnTick = function()
      print("guarded: " .. select(2, pcall(tarvik.call, "spinner.lua", "spin")))
      while true do end
    end }
  )");
  game.Script("zz.lua", kGoodScript);
  RunResult run = RunFrames(game, 3);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The caller's step is the one stopped: it raises from the moment the call
  // comes back, so its pcall's result is never printed. The callee is not
  // disabled by the error.
  EXPECT_EQ(run.Find("guarded: "), -1) << run.output;
  EXPECT_EQ(run.Count(PluginPath("Scripts/waiter.lua") + ": script ran longer than 150 ms"), 1) << run.output;
  // It was stopped, so it is not reported as a step that cannot be stopped.
  EXPECT_EQ(run.Find("cannot be stopped"), -1) << run.output;
  EXPECT_EQ(run.Count("spinner runs on"), 3) << run.output;
  EXPECT_EQ(run.Count("good tick "), 3) << run.output;
}

// A step that catches the guard's error at every level of export calls, its
// own script's or another's, is stopped all the same: the guard raises in
// each level of the step it interrupted until the whole step returns.
TEST_F(TarvikModule, ExportCallsInAPcallLoopAreStopped) {
  const struct {
    const char* name;
    const char* callee;
  } cases[] = {{"its own export", "x.lua"}, {"another script's export", "spinner.lua"}};
  for (const auto& c : cases) {
    GameFolder folder;
    folder.Write("Tarvik/Natives.json", game.Read("Tarvik/Natives.json"));
    folder.Write("Tarvik/Settings.json", R"({"script_time_limit_ms": 150})");
    folder.Script("spinner.lua", R"(
      tarvik.export("spin", function() for i = 1, 1e18 do end end)
      return {}
    )");
    folder.Script("x.lua", std::string(R"(
      tarvik.export("spin", function() for i = 1, 1e18 do end end)
      return { OnTick = function()
        while true do pcall(tarvik.call, ")") + c.callee + R"(", "spin") end
      end }
    )");
    folder.Script("zz.lua", kGoodScript);
    RunResult run = RunFrames(folder, 3);
    ASSERT_EQ(run.exitCode, 0) << c.name << ":\n" << run.output;
    EXPECT_EQ(run.Count(PluginPath("Scripts/x.lua") + ": script ran longer than 150 ms"), 1) << c.name << ":\n"
                                                                                            << run.output;
    EXPECT_EQ(run.Find("cannot be stopped"), -1) << c.name << ":\n" << run.output;
    EXPECT_EQ(run.Count("good tick "), 3) << c.name << ":\n" << run.output;
  }
}

}  // namespace
