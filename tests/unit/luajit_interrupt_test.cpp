// The interrupt that the hang guard requests from its own thread: a request
// that arrives while the handler runs (for the step after the one being
// stopped, say) is not lost when the handler returns; it runs the handler
// once more, and only then has the interrupt ended.
#include <gtest/gtest.h>

#include <lua.hpp>

namespace {

int HandlerRuns = 0;

// The first run requests the interrupt again, as the guard's thread may at
// that moment; both runs return, as a handler that lets the step go on does.
void RequestAgainOnce(lua_State* L) {
  if (++HandlerRuns == 1) luaJIT_interrupt(L, RequestAgainOnce);
}

TEST(LuaJITInterrupt, ARequestMadeWhileTheHandlerRunsIsKept) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  HandlerRuns = 0;
  ASSERT_EQ(luaL_loadstring(L, "local n = 0 for i = 1, 100000 do n = n + i end return n"), 0);
  luaJIT_interrupt(L, RequestAgainOnce);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  EXPECT_EQ(lua_tonumber(L, -1), 5000050000.0);
  EXPECT_EQ(HandlerRuns, 2);
  // Ended: more code runs without the handler.
  ASSERT_EQ(luaL_dostring(L, "local n = 0 for i = 1, 100000 do n = n + i end"), 0);
  EXPECT_EQ(HandlerRuns, 2);
  lua_close(L);
}

}  // namespace
