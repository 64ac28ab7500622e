// Script times: each OnTick timed with the performance counter, averaged over
// the last 60 ticks; measured here against a counter the test moves.
#include <gtest/gtest.h>

#include "core/tick_times.h"
#include "platform/win32.h"
#include "script_fixture.h"

struct LuaScriptInspector {
  static lua_State* State(LuaScript& script) { return script.L; }
};

namespace {

constexpr LONGLONG kNanosecondsPerMs = 1000000;

TEST(TickTimes, AveragesTheLastSixtySamples) {
  TickTimes times;
  EXPECT_EQ(times.AverageMs(), 0.0);
  times.Add(3 * kNanosecondsPerMs);
  times.Add(1 * kNanosecondsPerMs);
  EXPECT_DOUBLE_EQ(times.AverageMs(), 2.0);
  // 1..70 ms: the first ten fall out of the ring.
  TickTimes ring;
  for (int ms = 1; ms <= 70; ++ms) ring.Add(ms * kNanosecondsPerMs);
  EXPECT_DOUBLE_EQ(ring.AverageMs(), 40.5);
}

// advance(ns) moves the test counter on, as if the script ran that long.
int Advance(lua_State* L) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  PlatformSetPerformanceCounter(now.QuadPart + static_cast<LONGLONG>(luaL_checknumber(L, 1)));
  return 0;
}

class ScriptTimesTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    PlatformSetPerformanceCounter(5000 * kNanosecondsPerMs);
  }
  void TearDown() override {
    PlatformUseSystemPerformanceCounter();
    ScriptTest::TearDown();
  }
  static void GiveAdvance(LuaScript& script) {
    lua_State* L = LuaScriptInspector::State(script);
    lua_pushcfunction(L, Advance);
    lua_setglobal(L, "advance");
  }
};

TEST_F(ScriptTimesTest, OnTickTimesAreAveragedOverTheLastSixtyTicks) {
  auto script = Make(R"(
    ticks = 0
    return { OnTick = function() ticks = ticks + 1; advance(ticks * 1000) end })");
  GiveAdvance(*script);
  ASSERT_TRUE(script->Load());
  EXPECT_EQ(script->GetAverageTickMs(), 0.0);
  script->OnTick();
  EXPECT_DOUBLE_EQ(script->GetAverageTickMs(), 0.001);
  // Ticks of 1..100 microseconds: the last 60 average 70.5.
  for (int i = 2; i <= 100; ++i) script->OnTick();
  EXPECT_NEAR(script->GetAverageTickMs(), 0.0705, 1e-12);
}

// Loading and OnLoad are not ticks; a disabled script adds no samples.
TEST_F(ScriptTimesTest, OnlyTicksThatRunCount) {
  auto script = Make(R"(
    advance(7000000)
    return {
      OnLoad = function() advance(9000000) end,
      OnTick = function() advance(2000000) end,
    })");
  GiveAdvance(*script);
  ASSERT_TRUE(script->Load());
  script->OnTick();
  script->SetEnabled(false);
  script->OnTick();
  EXPECT_DOUBLE_EQ(script->GetAverageTickMs(), 2.0);
}

// A frame's pass hands each OnTick the reading that ended the one before and
// gets back the reading that ends its own; what a failed script's error costs
// (here a finalizer run by the collection after it) is neither its time nor
// the next script's.
TEST_F(ScriptTimesTest, AFramePassSharesOneReadingBetweenScripts) {
  auto first = Make("return { OnTick = function() advance(1000000) end }", "first.lua");
  auto failing = Make(R"(
    return { OnTick = function()
      local proxy = newproxy(true)
      getmetatable(proxy).__gc = function() advance(5000000) end
      proxy = nil
      error("boom")
    end })",
                      "failing.lua");
  auto last = Make("return { OnTick = function() advance(2000000) end }", "last.lua");
  for (auto* script : {first.get(), failing.get(), last.get()}) {
    GiveAdvance(*script);
    ASSERT_TRUE(script->Load());
  }
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  std::int64_t clock = start.QuadPart;
  first->OnTick(clock);
  EXPECT_EQ(clock, start.QuadPart + 1 * kNanosecondsPerMs);
  failing->OnTick(clock);
  EXPECT_FALSE(failing->IsEnabled());
  EXPECT_EQ(clock, start.QuadPart + 6 * kNanosecondsPerMs);
  last->OnTick(clock);
  EXPECT_EQ(clock, start.QuadPart + 8 * kNanosecondsPerMs);
  EXPECT_DOUBLE_EQ(first->GetAverageTickMs(), 1.0);
  EXPECT_DOUBLE_EQ(failing->GetAverageTickMs(), 0.0);
  EXPECT_DOUBLE_EQ(last->GetAverageTickMs(), 2.0);
}

}  // namespace
