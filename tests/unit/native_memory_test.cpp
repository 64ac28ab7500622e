// Bounded memory: a script that makes fresh buffers, reads their elements,
// gets a new handle and a vector every frame keeps the same memory, Lua's
// and the C heap's, after a collection however many frames it runs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "heap_in_use.h"
#include "host/host.h"
#include "native_lua.h"

namespace {

class BoundedMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddNative("S", "PED_OF", 0x501, "Ped", {"int"});
    AddNative("S", "VEHICLE_OF", 0x502, "Vehicle", {"int"});
    AddNative("S", "COORDS", 0x503, "Vector3", {});
  }
  void SetUp() override {
    host::ClearNatives();
    host::SetRecording(false);
    // The game writes only the handle's 32 bits.
    auto handleOf = [](const std::uint64_t* slots, int, std::uint64_t* result) { std::memcpy(result, slots, 4); };
    host::SetNativeHandler(0x501, handleOf);
    host::SetNativeHandler(0x502, handleOf);
    host::SetNativeResult(0x503, {0x3f800000, 0x40000000, 0x40400000});
    lua.Eval(R"(
      function frame(n)
        local vectors = native.new('Vector3', 2)
        local x = vectors[0].x
        local entities = native.new('Entity', 4)
        entities[1] = S:PED_OF(n)
        local element = entities[1]
        local vehicle = S:VEHICLE_OF(-n - 1)
        local coords = S:COORDS() * 2
        return x, element, vehicle, coords
      end
    )");
  }
  void TearDown() override {
    host::SetRecording(true);
    host::ClearCalls();
  }

  void RunFrames(int first, int count) {
    lua_State* L = lua.State();
    for (int n = first; n < first + count; ++n) {
      lua_getglobal(L, "frame");
      lua_pushinteger(L, n);
      ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << lua_tostring(L, -1);
    }
  }

  // Lua's bytes and the C heap's after a full collection.
  std::pair<std::size_t, std::size_t> MemoryAfterCollection() {
    lua_State* L = lua.State();
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    auto luaBytes = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    return {luaBytes, HeapInUse()};
  }

  NativeLua lua;
};

TEST_F(BoundedMemoryTest, ManyFramesOfFreshObjectsKeepMemoryFlat) {
  RunFrames(1, 5000);  // warm up: caches and tables reach their working size
  auto before = MemoryAfterCollection();
  RunFrames(5001, 50000);
  auto after = MemoryAfterCollection();
  // Each frame makes two buffers, two element objects, two handle objects and
  // two vectors; keeping even 8 bytes of them per frame would be 400 KB.
  constexpr std::size_t kSlack = 64 * 1024;
  EXPECT_LT(after.first, before.first + kSlack) << "Lua memory grew from " << before.first << " to " << after.first;
  EXPECT_LT(after.second, before.second + kSlack) << "C heap grew from " << before.second << " to " << after.second;
}

// Objects whose metatable LuaJIT knows to have no __gc are made without a
// place among the userdata that the collector looks through for finalizers;
// a __gc given to the metatable (through the debug library) still runs for
// every object made after it.
TEST_F(BoundedMemoryTest, AFinalizerGivenToTheObjectMetatableRunsForNewObjects) {
  RunFrames(1, 2000);  // cycles have run: LuaJIT has looked for the metatable's __gc
  EXPECT_EQ(lua.Eval(R"(
    finalized = 0
    debug.getmetatable(native.vector()).__gc = function() finalized = finalized + 1 end
    for i = 1, 100 do local v = S:COORDS() end
    collectgarbage()
    collectgarbage()
    return finalized >= 100)"),
            "true");
}

}  // namespace
