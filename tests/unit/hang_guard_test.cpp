// The hang guard: a step that runs longer than the limit is stopped with the
// usual error path, whatever shape its loop has; shorter steps are not, and a
// stopped script's state runs normally again.
#include <gtest/gtest.h>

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
      EXPECT_EQ(StopRecords(), 1);
    }
  }
}

TEST_F(HangGuardTest, StopsOnStopAndTheScriptIsStillDestroyed) {
  auto script = Make("return { OnStop = function() while true do end end }");
  ASSERT_TRUE(script->Load());
  script.reset();
  EXPECT_EQ(StopRecords(), 1);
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
  EXPECT_NE(errors[0].find(std::string(") error: ") + kStopped), std::string::npos) << errors[0];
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

}  // namespace
