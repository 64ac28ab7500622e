// A script's jit.profile callback runs protected: when it raises (or loops
// and is interrupted), the error is raised in the profiled code where the
// sample was taken, as any error of the script, and the process goes on.
// Before, LuaJIT called the panic function and exit(). The loops run
// interpreted: the profiler calls back from the interpreter.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

namespace {

struct State {
  lua_State* L = luaL_newstate();
  State() { luaL_openlibs(L); }
  ~State() { lua_close(L); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The chunk's result as text, or "error: " and the message.
  std::string Eval(const char* code) {
    int status = luaL_dostring(L, code);
    const char* text = lua_tostring(L, -1);
    std::string result = std::string(status != 0 ? "error: " : "") + (text != nullptr ? text : "(not a string)");
    lua_settop(L, 0);
    return result;
  }
};

const char kLoopWithFailingCallback[] = R"(
  local profile = require("jit.profile")
  local failed = false
  profile.start("i1", function()
    if not failed then failed = true error("callback failed") end
  end)
  jit.off()
  local n = 0
  for i = 1, 1e12 do n = n + i end
)";

TEST(LuaJITProfile, ACallbackErrorIsTheProfiledCodesError) {
  State state;
  std::string code = std::string("local ok, e = pcall(function() ") + kLoopWithFailingCallback +
                     " end) require('jit.profile').stop() return tostring(ok) .. ' ' .. e";
  std::string result = state.Eval(code.c_str());
  EXPECT_EQ(result.rfind("false ", 0), 0u) << result;
  EXPECT_NE(result.find("callback failed"), std::string::npos) << result;
  // The hooks are as they were: a count hook still runs.
  EXPECT_EQ(state.Eval(R"(
      local runs = 0
      debug.sethook(function() runs = runs + 1 end, "", 100)
      for i = 1, 10000 do end
      debug.sethook()
      return runs > 0 and "hooked" or "no hook")"),
            "hooked");
}

TEST(LuaJITProfile, AnUncaughtCallbackErrorReachesTheCallerWithItsTraceback) {
  State state;
  lua_getglobal(state.L, "debug");
  lua_getfield(state.L, -1, "traceback");
  lua_remove(state.L, -2);
  ASSERT_EQ(luaL_loadstring(state.L, kLoopWithFailingCallback), 0);
  ASSERT_EQ(lua_pcall(state.L, 0, 0, 1), LUA_ERRRUN);
  std::string message = lua_tostring(state.L, -1);
  EXPECT_NE(message.find("callback failed"), std::string::npos) << message;
  EXPECT_NE(message.find("stack traceback:"), std::string::npos) << message;
  lua_settop(state.L, 0);
  EXPECT_EQ(state.Eval("require('jit.profile').stop() return 'still running'"), "still running");
}

// Raises once; the interrupt stays pending until a run returns.
int StopRuns = 0;
void StopTheLoop(lua_State* L) {
  if (StopRuns++ == 0) luaL_error(L, "interrupted");
}

// A callback that never returns, stopped by the interrupt the guard uses.
TEST(LuaJITProfile, AnInterruptedCallbackEndsAsAnError) {
  State state;
  StopRuns = 0;
  lua_pushcfunction(state.L, [](lua_State* L) -> int {
    luaJIT_interrupt(L, StopTheLoop);
    return 0;
  });
  lua_setglobal(state.L, "interrupt");
  std::string result = state.Eval(R"(
      local profile = require("jit.profile")
      local first = true
      profile.start("i1", function()
        if first then first = false interrupt() while true do end end
      end)
      jit.off()
      local ok, e = pcall(function() local n = 0 for i = 1, 1e12 do n = n + i end end)
      profile.stop()
      return tostring(ok) .. " " .. e)");
  EXPECT_EQ(result.rfind("false ", 0), 0u) << result;
  EXPECT_NE(result.find("interrupted"), std::string::npos) << result;
}

}  // namespace
