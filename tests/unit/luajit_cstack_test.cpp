// C recursion on the script thread, whose stack in the game is a small fiber's:
// C functions that call back into Lua, coroutines resumed inside each other
// and calls from one state into another all share one bound on the thread's
// C stack. Past it the innermost call raises "C stack overflow", a Lua error
// like any other; the thread and its states go on. Each case runs on a thread
// with a 256 KB stack, where an unbounded recursion would end the process.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <lua.hpp>
#include <string>

namespace {

constexpr size_t kFiberStackBytes = 256 * 1024;

// Runs work on a thread with a fiber's stack and waits for it.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kFiberStackBytes);
  pthread_t thread;
  auto run = [](void* job) -> void* {
    (*static_cast<const std::function<void()>*>(job))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

struct State {
  lua_State* L = luaL_newstate();
  State() { luaL_openlibs(L); }
  ~State() { lua_close(L); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The chunk's result as text, or "error: " and the message.
  std::string Eval(const std::string& code) {
    if (luaL_dostring(L, code.c_str()) != 0) {
      const char* message = lua_tostring(L, -1);
      std::string result = std::string("error: ") + (message != nullptr ? message : "(not a string)");
      lua_settop(L, 0);
      return result;
    }
    const char* text = lua_tostring(L, -1);
    std::string result = text != nullptr ? text : "(not a string)";
    lua_settop(L, 0);
    return result;
  }
};

// Each recursion runs in pcall and gives its error message; the state then
// still runs code that nests a little.
TEST(LuaJITCStack, CRecursionEndsInALuaError) {
  const struct {
    const char* name;
    const char* code;
  } cases[] = {
      {"gsub with a function", R"(
         local function f() return (string.gsub("x", "x", f)) end
         return select(2, pcall(f)))"},
      {"__index function chain through gsub's table", R"(
         local t
         t = setmetatable({}, { __index = function(_, key) return (string.gsub(key, ".", t)) end })
         return select(2, pcall(function() return t.x end)))"},
      {"sort comparator", R"(
         local function f() table.sort({3, 2, 1}, function(a, b) f() return a < b end) end
         return select(2, pcall(f)))"},
      {"__tostring from string.format", R"(
         local t = setmetatable({}, { __tostring = function(self) return string.format("%s", self) end })
         return select(2, pcall(tostring, t)))"},
      {"load reader", R"(
         local message
         local function f()
           local fn, e = load(function() f() end)
           message = message or e
         end
         pcall(f)
         return message)"},
      {"coroutines inside C calls", R"(
         local function f() return coroutine.wrap(function() return (string.gsub("x", "x", f)) end)() end
         return select(2, pcall(f)))"},
  };
  OnSmallStack([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      State state;
      std::string message = state.Eval(c.code);
      EXPECT_NE(message.find("C stack overflow"), std::string::npos) << message;
      EXPECT_EQ(state.Eval(R"(
          local function nest(n) if n == 0 then return "" end return (string.gsub("x", "x", function() return nest(n - 1) end)) end
          return nest(8) .. "ok")"),
                "ok");
    }
  });
}

TEST(LuaJITCStack, AnErrorHandlerStillGetsItsTraceback) {
  OnSmallStack([] {
    State state;
    std::string traceback = state.Eval(R"(
        local function f() return (string.gsub("x", "x", f)) end
        return select(2, xpcall(f, debug.traceback)))");
    EXPECT_NE(traceback.find("C stack overflow"), std::string::npos) << traceback.substr(0, 200);
    EXPECT_NE(traceback.find("stack traceback:"), std::string::npos) << traceback.substr(0, 200);
  });
}

// other(n) calls down(n) in the other state, as an export call does.
int CallOther(lua_State* L) {
  auto* other = static_cast<lua_State*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_getglobal(other, "down");
  lua_pushnumber(other, luaL_checknumber(L, 1));
  if (lua_pcall(other, 1, 1, 0) != 0) {
    lua_pushstring(L, lua_tostring(other, -1));
    lua_pop(other, 1);
    return lua_error(L);
  }
  lua_Number result = lua_tonumber(other, -1);
  lua_pop(other, 1);
  lua_pushnumber(L, result);
  return 1;
}

void Link(State& from, State& to) {
  lua_pushlightuserdata(from.L, to.L);
  lua_pushcclosure(from.L, CallOther, 1);
  lua_setglobal(from.L, "other");
}

// Two states that call each other, each level nesting coroutines as deep as
// the bound of one state alone would allow: the bound is the thread's.
TEST(LuaJITCStack, StatesCallingEachOtherShareTheBound) {
  const char* down = R"(
      function down(level)
        local function nest(depth)
          if depth == 0 then return other(level + 1) end
          return coroutine.wrap(nest)(depth - 1)
        end
        if level >= limit then return level end
        return nest(per_level)
      end)";
  OnSmallStack([&] {
    State a;
    State b;
    Link(a, b);
    Link(b, a);
    for (State* state : {&a, &b}) ASSERT_EQ(state->Eval(std::string(down) + " limit, per_level = 15, 1200 return 'set'"), "set");
    std::string message = a.Eval("return select(2, pcall(down, 0))");
    EXPECT_NE(message.find("C stack overflow"), std::string::npos) << message;
    // A chain that fits goes through.
    for (State* state : {&a, &b}) ASSERT_EQ(state->Eval("limit, per_level = 3, 30 return 'set'"), "set");
    EXPECT_EQ(a.Eval("return (select(2, pcall(function() return down(0) end)))"), "3");
  });
}

}  // namespace
