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

}  // namespace
