// The scripts' shared arena: states made while another lives allocate from
// the same arena, keep working as others close, and a state made after one
// was closed takes the closed one's memory.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "state_arena.h"

namespace {

// Runs code that makes and drops garbage, then collects; true when it ran.
bool Churn(lua_State* L) {
  const char* code =
      "local kept = {}\n"
      "for i = 1, 2000 do kept[i % 50 + 1] = {tostring(i), string.rep('x', i % 300)} end\n"
      "collectgarbage()\n"
      "return #kept";
  if (luaL_dostring(L, code) != 0) return false;
  bool ran = lua_tointeger(L, -1) == 50;
  lua_pop(L, 1);
  return ran;
}

TEST(StateArena, StatesShareOneArenaAndOutliveEachOther) {
  lua_State* first = NewScriptState();
  lua_State* second = NewScriptState();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  luaL_openlibs(first);
  luaL_openlibs(second);
  void* firstData = nullptr;
  void* secondData = nullptr;
  EXPECT_EQ(lua_getallocf(first, &firstData), lua_getallocf(second, &secondData));
  EXPECT_EQ(firstData, secondData);

  EXPECT_TRUE(Churn(first));
  EXPECT_TRUE(Churn(second));
  CloseScriptState(first);
  EXPECT_TRUE(Churn(second)) << "closing a state leaves the arena to the others";
  lua_State* third = NewScriptState();
  ASSERT_NE(third, nullptr);
  luaL_openlibs(third);
  EXPECT_TRUE(Churn(third));
  EXPECT_TRUE(Churn(second));
  CloseScriptState(second);
  CloseScriptState(third);
}

// Memory the system hands out is mapped at its first touch, a page fault
// each; a state of its own arena touches a dozen fresh pages, one made after
// another closed reuses the closed one's.
long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

TEST(StateArena, AStateMadeAfterAnotherClosedTouchesNoFreshMemory) {
  lua_State* keeper = NewScriptState();  // keeps the arena open
  ASSERT_NE(keeper, nullptr);
  long fewest = -1;
  for (int round = 0; round < 5; ++round) {
    long before = PageFaults();
    lua_State* L = NewScriptState();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    CloseScriptState(L);
    long faults = PageFaults() - before;
    if (fewest < 0 || faults < fewest) fewest = faults;
  }
  EXPECT_LE(fewest, 2) << "a state with the standard libraries touches about 12 fresh pages";
  CloseScriptState(keeper);
}

// The last state takes the arena with it; the next one opens another.
TEST(StateArena, StatesWorkAfterTheArenaWasClosed) {
  for (int round = 0; round < 3; ++round) {
    lua_State* L = NewScriptState();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    EXPECT_TRUE(Churn(L)) << round;
    CloseScriptState(L);
  }
}

}  // namespace
