// string.find with a plain pattern (or one without special characters) runs
// in C that no interrupt reaches, so it must take time linear in the lengths:
// a long pattern that nearly matches everywhere is searched in linear time
// once the plain scan has compared more than the string holds. These cases
// check that both searches find what a naive search finds, interpreted and
// compiled (the loops are hot, so LuaJIT compiles the calls).
#include <gtest/gtest.h>

#include <cstdio>
#include <lua.hpp>
#include <string>

namespace {

std::string Evaluate(const char* code) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string result;
  if (luaL_dostring(L, code) != 0) {
    result = std::string("error: ") + lua_tostring(L, -1);
  } else {
    result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(not a string)";
  }
  lua_close(L);
  return result;
}

// A search written in Lua beside string.find over random strings of small
// alphabets, where long near-matches are common: the first difference is
// reported, or "same" and how many searches found something.
const char kCompareWithNaiveSearch[] = R"(
  local function naive(s, p, init)
    for i = init, #s - #p + 1 do
      if s:sub(i, i + #p - 1) == p then return i, i + #p - 1 end
    end
    return nil
  end
  math.randomseed(%d)
  local alphabets = {"a", "ab", "aab", "abc", "ab\0"}
  local function random(alphabet, n)
    local t = {}
    for i = 1, n do local k = math.random(#alphabet) t[i] = alphabet:sub(k, k) end
    return table.concat(t)
  end
  local found = 0
  for round = 1, 6000 do
    local alphabet = alphabets[round %% #alphabets + 1]
    local s = random(alphabet, math.random(0, 400))
    local p
    if round %% 3 == 0 and #s > 0 then
      local from = math.random(#s)
      p = s:sub(from, from + math.random(0, 60))
    else
      p = random(alphabet, math.random(0, 40))
    end
    local init = math.random(1, #s + 1)
    local a1, b1 = s:find(p, init, true)
    local a2, b2 = naive(s, p, init)
    if a1 ~= a2 or b1 ~= b2 then
      return ("%%q in %%q from %%d: %%s, want %%s"):format(p, s, init, tostring(a1), tostring(a2))
    end
    if a1 then found = found + 1 end
  end
  return "same " .. found
)";

TEST(LuaJITStringFind, FindsWhatANaiveSearchFinds) {
  for (int seed : {1, 2, 3}) {
    char code[sizeof kCompareWithNaiveSearch + 16];
    std::snprintf(code, sizeof code, kCompareWithNaiveSearch, seed);
    std::string result = Evaluate(code);
    ASSERT_EQ(result.rfind("same ", 0), 0u) << "seed " << seed << ": " << result;
    EXPECT_GT(std::stoi(result.substr(5)), 1000) << "seed " << seed << ": most searches find something";
  }
}

// The shapes that made the plain scan quadratic, small enough to check
// against known places; patterns without special characters take the same
// search as plain ones.
TEST(LuaJITStringFind, LongNearMatches) {
  EXPECT_EQ(Evaluate(R"(
      local s = string.rep("a", 20000)
      local results = {}
      local function add(first, last) results[#results + 1] = tostring(first) .. "-" .. tostring(last) end
      add(s:find(string.rep("a", 9999) .. "b", 1, true))
      add((s .. "b"):find(string.rep("a", 9999) .. "b", 1, true))
      add((s .. "b"):find(string.rep("a", 9999) .. "b"))
      add(string.rep("ab", 10000):find(string.rep("ab", 4000) .. "c", 1, true))
      add((string.rep("ab", 10000) .. "c"):find(string.rep("ab", 4000) .. "c", 1, true))
      add(("b" .. s):find("b" .. string.rep("a", 19999), 1, true))
      add(s:find(string.rep("a", 20000), 2, true))
      return table.concat(results, " "))"),
            "nil-nil 10002-20001 10002-20001 nil-nil 12001-20001 1-20000 nil-nil");
}

}  // namespace
