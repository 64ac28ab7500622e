// The hang guard: a step that runs longer than the limit is stopped with the
// usual error path, whatever shape its loop has; shorter steps are not, and a
// stopped script's state runs normally again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "runtime/hang_guard.h"
#include "platform/win32.h"
#include "script_fixture.h"

namespace {

constexpr std::int32_t kLimitMs = 100;
const char kStopped[] = "script ran longer than 100 ms";

class HangGuardTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    StartHangGuard(kLimitMs);
  }
  void TearDown() override {
    StopHangGuard();
    ScriptTest::TearDown();
  }

  int CountOf(el::Level level, const std::string& text) const {
    int count = 0;
    for (const std::string& message : log_.Messages(level)) count += message == text;
    return count;
  }

  int StopRecords() const {
    int count = 0;
    for (const std::string& error : log_.Messages(el::Level::Error)) {
      count += error.find(kStopped) != std::string::npos;
    }
    return count;
  }
};

// Loops that never end on their own. "interpreted" ones run with the JIT
// off; the others are hot from their first iterations, so LuaJIT compiles
// them, and only its hook checks in compiled code stop them.
const struct LoopCase {
  const char* name;
  const char* loop;
} kLoops[] = {
    {"interpreted empty loop", "jit.off(true, true) while true do end"},
    {"compiled empty loop", "while true do end"},
    {"compiled counting loop", "local n = 0 for i = 1, 1e300 do n = n + i end"},
    {"compiled pairs loop", "local t = {a = 1, b = 2} local n = 0 while true do for k, v in pairs(t) do n = n + v end end"},
    {"loop calling C functions", "while true do misc.iskeydown(65) end"},
    {"loop catching the error with pcall",
     "while true do pcall(function() while true do end end) end"},
    {"loop catching it with pcall at every level",
     "while true do pcall(function() while true do pcall(function() while true do end end) end end) end"},
    {"loop catching it with xpcall", "while true do xpcall(function() while true do end end, function(e) return e end) end"},
    {"loop inside a coroutine", "local loop = coroutine.wrap(function() while true do end end) while true do pcall(loop) end"},
    {"loop in a metamethod", "local t = setmetatable({}, {__index = function() while true do end end}) local _ = t.x"},
    // LuaJIT runs finalizers with hooks off.
    {"loop in a __gc finalizer",
     "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil collectgarbage()"},
    {"loop in an ffi.gc finalizer",
     "local ffi = require('ffi') local x = ffi.gc(ffi.new('int[1]'), function() while true do end end) x = nil "
     "collectgarbage()"},
    {"loop in a finalizer that catches the error",
     "local p = newproxy(true) getmetatable(p).__gc = function() while true do pcall(function() while true do end end) "
     "end end p = nil collectgarbage()"},
    // A script may take its hooks off, or set its own.
    {"loop after debug.sethook()", "debug.sethook() while true do end"},
    {"loop in a finalizer that removes the hooks",
     "local p = newproxy(true) getmetatable(p).__gc = function() debug.sethook() while true do end end p = nil "
     "collectgarbage()"},
    {"loop in the script's own hook", "debug.sethook(function() while true do end end, '', 100) while true do end"},
    // Backtracking that runs for ever in C.
    {"pattern match", "local _ = ('a'):rep(30):find(('a*'):rep(30) .. 'b')"},
    // native.new catches errors of its own conversions and raises its own.
    {"loop of native.new over cdata", "local ffi = require('ffi') while true do native.new('int', 4, ffi.new('int[4]')) end"},
};

// Where the loop runs: the chunk or a callback.
const struct PlaceCase {
  const char* name;
  const char* before;
  const char* after;
} kPlaces[] = {
    {"chunk", "", " return {}"},
    {"OnLoad", "return { OnLoad = function() ", " end }"},
    {"OnTick", "return { OnTick = function() ", " end }"},
};

TEST_F(HangGuardTest, StopsEveryShapeOfLoopWhereverItRuns) {
  for (const LoopCase& loop : kLoops) {
    for (const PlaceCase& place : kPlaces) {
      SCOPED_TRACE(std::string(loop.name) + " in " + place.name);
      log_.Clear();
      auto script = Make(std::string(place.before) + loop.loop + place.after);
      script->Load();
      script->OnTick();
      EXPECT_FALSE(script->IsEnabled());
      EXPECT_TRUE(script->HasError());
      // One ERROR record, the guard's, naming the file.
      std::vector<std::string> errors = log_.Messages(el::Level::Error);
      ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[0]);
      EXPECT_NE(errors[0].find(script->GetPath() + ": " + kStopped), std::string::npos) << errors[0];
    }
  }
}

TEST_F(HangGuardTest, StopsOnStopAndTheScriptIsStillDestroyed) {
  auto script = Make("return { OnStop = function() while true do end end }");
  ASSERT_TRUE(script->Load());
  script.reset();
  EXPECT_EQ(StopRecords(), 1);
}

// Resident memory in bytes, from the kernel's count of the process's pages.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Closing a state runs the finalizers of all it holds, reachable or not: one
// that loops there is stopped as in any step, with the record naming the
// script, and the state is closed and its memory freed all the same (each
// state here holds 8 MB of text).
TEST_F(HangGuardTest, FinalizersThatLoopAsTheStateClosesAreStopped) {
  const char* const kKeptFinalizers[] = {
      "kept = ffi.gc(ffi.new('int[1]'), function() while true do end end)",
      "kept = newproxy(true) getmetatable(kept).__gc = function() while true do end end",
      "kept = newproxy(true) getmetatable(kept).__gc = function() "
      "debug.sethook() while true do pcall(function() while true do end end) end end",
      // Two of them, and one that runs after them: the first two are stopped
      // and the third does not run on.
      "kept = {ffi.gc(ffi.new('int[1]'), function() while true do end end), "
      "ffi.gc(ffi.new('int[1]'), function() while true do end end), "
      "ffi.gc(ffi.new('int[1]'), function() local x = 0 for i = 1, 10 do x = x + i end end)}",
  };
  std::size_t residentBefore = ResidentBytes();
  for (const char* finalizer : kKeptFinalizers) {
    SCOPED_TRACE(finalizer);
    for (int round = 0; round < 4; ++round) {
      auto script = Make(std::string("ffi = require('ffi') text = ('x'):rep(8 * 1024 * 1024) ") + finalizer +
                         " return {}");
      ASSERT_TRUE(script->Load());
      log_.Clear();
      script.reset();
      std::vector<std::string> errors = log_.Messages(el::Level::Error);
      ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[0]);
      EXPECT_NE(errors[0].find(") error: " + (folder_ / "script.lua").string() + ": " + kStopped), std::string::npos)
          << errors[0];
    }
  }
  // Sixteen states of 8 MB were made; one kept would be most of this.
  EXPECT_LT(ResidentBytes(), residentBefore + 6u * 1024 * 1024);
}

// The hook goes with the step it stopped: the same state runs its next
// callback in full, and so does another script.
TEST_F(HangGuardTest, TheNextStepRunsUnhooked) {
  auto script = Make(R"(
    local ticks = 0
    return { OnTick = function()
      ticks = ticks + 1
      if ticks == 1 then while true do end end
      local n = 0
      for i = 1, 1000000 do n = n + 1 end
      print("tick " .. ticks .. " counted " .. n)
    end })");
  auto other = Make("return { OnTick = function() print('other') end }", "other.lua");
  ASSERT_TRUE(script->Load());
  ASSERT_TRUE(other->Load());
  script->OnTick();
  other->OnTick();
  EXPECT_EQ(StopRecords(), 1);
  script->SetEnabled(true);
  script->OnTick();
  EXPECT_TRUE(script->IsEnabled());
  EXPECT_EQ(log_.Messages(el::Level::Info).back(), "tick 2 counted 1000000");
  EXPECT_EQ(CountOf(el::Level::Info, "other"), 1);
}

// The limit is per step, not per script: many short ticks add up to far more
// than the limit, and none is stopped.
TEST_F(HangGuardTest, ShortStepsAreLeftAlone) {
  auto script = Make(R"(
    return { OnTick = function()
      local until_ = os.clock() + 0.002
      while os.clock() < until_ do end
    end })");
  ASSERT_TRUE(script->Load());
  for (int i = 0; i < 150; ++i) script->OnTick();
  EXPECT_TRUE(script->IsEnabled());
  EXPECT_EQ(StopRecords(), 0);
}

// A script that catches the error gets no further: the hook fires again at
// its next instruction, until the callback returns.
TEST_F(HangGuardTest, ACaughtErrorFiresAgainUntilTheCallbackReturns) {
  auto script = Make(R"(
    return { OnTick = function()
      local ok, message = pcall(function() while true do end end)
      print("caught " .. tostring(message))
    end })");
  ASSERT_TRUE(script->Load());
  log_.Clear();
  script->OnTick();
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(") error: " + script->GetPath() + ": " + kStopped), std::string::npos) << errors[0];
  EXPECT_TRUE(log_.Messages(el::Level::Info).empty());
}

// A busy callback, three times the test limit long.
const char kSlowTick[] = R"(
  return { OnTick = function()
    local until_ = os.clock() + 0.3
    while os.clock() < until_ do end
  end })";

TEST_F(HangGuardTest, ALimitOfZeroTurnsTheGuardOff) {
  StopHangGuard();
  StartHangGuard(0);
  auto script = Make(kSlowTick);
  ASSERT_TRUE(script->Load());
  script->OnTick();
  EXPECT_TRUE(script->IsEnabled());
  EXPECT_EQ(StopRecords(), 0);
  // The same callback under the guard is stopped.
  StartHangGuard(kLimitMs);
  script->OnTick();
  EXPECT_FALSE(script->IsEnabled());
  EXPECT_EQ(StopRecords(), 1);
}

// A step that runs on in C cannot be stopped: the watchdog names it once, at
// twice the limit, and once it returns it is stopped like any other.
TEST_F(HangGuardTest, AStepStuckInCIsNamedOnce) {
  auto script = Make("return { OnTick = function() os.execute('sleep 0.45') print('after the C call') end }");
  ASSERT_TRUE(script->Load());
  log_.Clear();
  script->OnTick();
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 2u);
  std::smatch match;
  std::regex unstoppable("^(.*) has run OnTick for ([0-9]+) ms and cannot be stopped$");
  ASSERT_TRUE(std::regex_match(errors[0], match, unstoppable)) << errors[0];
  EXPECT_EQ(match[1].str(), script->GetPath());
  int ms = std::stoi(match[2].str());
  EXPECT_GE(ms, 2 * kLimitMs);
  EXPECT_LT(ms, 450);
  EXPECT_NE(errors[1].find(script->GetPath() + ": " + kStopped), std::string::npos) << errors[1];
  EXPECT_TRUE(log_.Messages(el::Level::Info).empty());
  EXPECT_FALSE(script->IsEnabled());
}

// At process exit the system has ended the watchdog's thread: OnStop is
// still bounded, by the script thread itself.
// The exit runs in a child process, where (as at exit) no watchdog thread
// runs; the alarm ends a child that hangs.
TEST_F(HangGuardTest, OnStopIsBoundedAtProcessExitWithoutTheWatchdog) {
  const char* const kOnStops[] = {
      "return { OnStop = function() while true do end end }",
      "return { OnStop = function() while true do pcall(function() while true do end end) end end }",
      "return { OnStop = function() local t = setmetatable({}, {__index = function() while true do end end}) "
      "local _ = t.x end }",
  };
  for (const char* onStop : kOnStops) {
    SCOPED_TRACE(onStop);
    auto script = Make(onStop);
    ASSERT_TRUE(script->Load());
    log_.Clear();
    EXPECT_EXIT(
        {
          alarm(10);
          AbandonHangGuard();
          script.reset();
          std::_Exit(StopRecords() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The watchdog interrupts while the script thread runs finalizers, which
// changes the hook state around every one of them. Each script loops making
// garbage with finalizers until the guard stops it, or gives up after half a
// second with "NOT STOPPED"; every stop is a chance for the two threads to
// meet, and a lost update of the hook state used to leave a script that was
// never stopped again.
TEST_F(HangGuardTest, StopsThatMeetFinalizersNeverSwitchTheGuardOff) {
  const char kChurn[] = R"(
    return { OnTick = function()
      local until_ = os.clock() + 0.5
      while os.clock() < until_ do
        for i = 1, 50 do local p = newproxy(true) getmetatable(p).__gc = function() end end
      end
      print("NOT STOPPED")
    end })";
  std::vector<std::unique_ptr<LuaScript>> scripts;
  for (int i = 0; i < 8; ++i) {
    scripts.push_back(Make(kChurn, "churn" + std::to_string(i) + ".lua"));
    ASSERT_TRUE(scripts.back()->Load());
  }
  StopHangGuard();
  StartHangGuard(5);
  log_.Clear();
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    for (auto& script : scripts) {
      script->OnTick();
      script->SetEnabled(true);
    }
  }
  int stops = 0;
  for (const std::string& error : log_.Messages(el::Level::Error)) {
    stops += error.find("script ran longer than 5 ms") != std::string::npos;
  }
  // Every tick is stopped; on a slow machine a collection of SetEnabled may
  // be stopped as well.
  EXPECT_GE(stops, kRounds * static_cast<int>(scripts.size()));
  EXPECT_EQ(CountOf(el::Level::Info, "NOT STOPPED"), 0);
  // The JIT compiler still takes orders: its state is not left "in __gc".
  auto after = Make("jit.on() jit.flush() local n = 0 for i = 1, 1000 do n = n + i end print('jit ' .. n) return {}",
                    "after.lua");
  after->Load();
  EXPECT_EQ(CountOf(el::Level::Info, "jit 500500"), 1);
}

}  // namespace
