// The scripts' shared arena: states made while another lives allocate from
// the same arena, keep working as others close, and a state made after one
// was closed takes the closed one's memory.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>

#include "runtime/state_arena.h"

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

// The states' allocator keeps the small blocks they free for the next request
// of the same size class (16 bytes wide), the block freed last first.
TEST(StateArena, FreedSmallBlocksServeTheNextRequestsOfTheirClass) {
  lua_State* L = NewScriptState();
  ASSERT_NE(L, nullptr);
  void* data = nullptr;
  lua_Alloc allocate = lua_getallocf(L, &data);
  void* first = allocate(data, nullptr, 0, 40);
  void* spacer = allocate(data, nullptr, 0, 200);
  void* second = allocate(data, nullptr, 0, 48);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  allocate(data, first, 40, 0);
  allocate(data, second, 48, 0);
  EXPECT_EQ(allocate(data, nullptr, 0, 33), second);
  EXPECT_EQ(allocate(data, nullptr, 0, 48), first);
  allocate(data, first, 48, 0);
  allocate(data, second, 33, 0);
  allocate(data, spacer, 200, 0);
  CloseScriptState(L);
}

// A block keeps its bytes when it is resized within its class, to another
// class and beyond the small sizes, in both directions.
TEST(StateArena, ResizedBlocksKeepTheirBytes) {
  lua_State* L = NewScriptState();
  ASSERT_NE(L, nullptr);
  void* data = nullptr;
  lua_Alloc allocate = lua_getallocf(L, &data);
  auto pattern = [](size_t i) { return static_cast<unsigned char>(i * 7 + 1); };
  const size_t sizes[] = {20, 32, 17, 100, 4000, 250, 10, 256, 257, 16};
  size_t held = 1;
  auto* block = static_cast<unsigned char*>(allocate(data, nullptr, 0, held));
  ASSERT_NE(block, nullptr);
  block[0] = pattern(0);
  for (size_t size : sizes) {
    auto* resized = static_cast<unsigned char*>(allocate(data, block, held, size));
    ASSERT_NE(resized, nullptr) << size;
    size_t kept = held < size ? held : size;
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(resized[i], pattern(i)) << held << " -> " << size << " at " << i;
    bool sameClass = (held - 1) / 16 == (size - 1) / 16 && size <= 256;
    if (sameClass) {
      EXPECT_EQ(resized, block) << held << " -> " << size;
    }
    for (size_t i = kept; i < size; ++i) resized[i] = pattern(i);
    block = resized;
    held = size;
  }
  allocate(data, block, held, 0);
  CloseScriptState(L);
}

}  // namespace
