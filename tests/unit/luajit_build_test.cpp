// The LuaJIT the plugin is built with: 64-bit GC references (a game process
// is large), and hook checks in compiled code, so that a hook set from another
// thread stops a loop that LuaJIT has compiled, pairs() loops included.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <lua.hpp>
#include <string>
#include <thread>

namespace {

struct State {
  lua_State* L = luaL_newstate();
  State() { luaL_openlibs(L); }
  ~State() { lua_close(L); }
  std::string Eval(const char* code) {
    if (luaL_dostring(L, code) != 0) return std::string("error: ") + lua_tostring(L, -1);
    std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(not a string)";
    lua_settop(L, 0);
    return result;
  }
};

TEST(LuaJITBuild, UsesGC64AndTheJIT) {
  State state;
  EXPECT_EQ(state.Eval("return tostring(require('ffi').abi('gc64'))"), "true");
  EXPECT_EQ(state.Eval("return tostring(jit.status())"), "true");
}

void StopScript(lua_State* L, lua_Debug*) { luaL_error(L, "stopped by the hook"); }

// Each loop runs until a hook set by another thread ends it; the loops are
// hot from their first iterations, so they run as compiled traces.
TEST(LuaJITBuild, AHookFromAnotherThreadStopsCompiledLoops) {
  const char* loops[] = {
      "local n = 0 while true do n = n + 1 end",
      "local n = 0 for i = 1, 1e300 do n = n + i end",
      "local t = {a = 1, b = 2, c = 3} local n = 0 while true do for k, v in pairs(t) do n = n + v end end",
      "local t = {a = 1, b = 2, c = 3} while true do local n = 0 for k, v in pairs(t) do n = n + v end end",
  };
  for (const char* loop : loops) {
    State state;
    ASSERT_EQ(luaL_loadstring(state.L, loop), 0) << loop;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lua_sethook(state.L, StopScript, LUA_MASKCOUNT, 1);
      // A hook that never stops the loop would leave this test hanging: end it.
      for (int i = 0; i < 200 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done.load()) std::abort();
    });
    int status = lua_pcall(state.L, 0, 0, 0);
    done = true;
    stopper.join();
    EXPECT_EQ(status, LUA_ERRRUN) << loop;
    EXPECT_NE(std::string(lua_tostring(state.L, -1)).find("stopped by the hook"), std::string::npos) << loop;
  }
}

}  // namespace
