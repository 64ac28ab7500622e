// The start-up check that tells the plugin's own LuaJIT from another library
// of the same name, and the two system calls it finds the library with.
#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <luajit.h>
#include <string>

#include "luajit/luajit_build_check.h"
#include "luajit/own_luajit.h"
#include "platform/paths.h"
#include "platform/win32.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The test links the project's LuaJIT, as the plugin does: its marker is the one expected.
TEST(LuaJitBuildCheck, TheProjectsOwnLuaJitPasses) {
  LuaJitBuildCheck check = CheckLuaJitBuild();
  EXPECT_EQ(check.problem, "");
  EXPECT_TRUE(EndsWith(check.file, std::string("/") + paths::kLuaJitLibrary)) << check.file;
}

TEST(LuaJitBuildCheck, AnyOtherMarkerOrNoneIsAProblemThatNamesBoth) {
  const std::string expected = ExpectedLuaJitBuild();
  const std::string otherBuild = expected.substr(0, expected.size() - 1) + (expected.back() == '0' ? "1" : "0");
  const std::string otherVersion = "LuaJIT 2.1.0-beta2" + expected.substr(expected.find(" build "));
  struct Case {
    const char* what;
    std::string found;
  };
  const Case cases[] = {
      {"another build of the same version", otherBuild},
      {"another version of the same build", otherVersion},
      {"the expected marker cut short", expected.substr(0, expected.size() - 4)},
      {"the expected marker and more", expected + "0"},
      {"an empty marker", ""},
  };
  for (const Case& c : cases) {
    std::string problem = LuaJitBuildProblem(c.found.c_str(), expected.c_str());
    EXPECT_NE(problem.find("\"" + c.found + "\""), std::string::npos) << c.what << ": " << problem;
    EXPECT_NE(problem.find("\"" + expected + "\""), std::string::npos) << c.what << ": " << problem;
  }
  EXPECT_NE(LuaJitBuildProblem(nullptr, expected.c_str()).find("no build marker"), std::string::npos);
  EXPECT_EQ(LuaJitBuildProblem(expected.c_str(), expected.c_str()), "");
}

TEST(LuaJitBuildCheck, TheMarkerHoldsTheVersionAndABuildIdentity) {
  std::string expected = ExpectedLuaJitBuild();
  size_t build = expected.find(" build ");
  ASSERT_NE(build, std::string::npos) << expected;
  EXPECT_EQ(expected.substr(0, build), LUAJIT_VERSION);
  // The identity is the build's digest, not an empty or unexpanded name.
  std::string identity = expected.substr(build + 7);
  EXPECT_EQ(identity.size(), 32u) << identity;
  EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), std::string::npos) << identity;
}

// Our LuaJIT's own functions are looked up in the library the check found:
// one that lacks them (the C library here, as a stock LuaJIT would) leaves
// none found and names the first missing; our own has them all, and the
// interrupt requested through the slot reaches the state.
TEST(OwnLuaJit, FunctionsAreFoundOnlyInALibraryThatHasThemAll) {
  HMODULE other = LoadLibraryA("libc.so.6");
  ASSERT_NE(other, nullptr);
  std::string missing;
  EXPECT_FALSE(FindOwnLuaJitFunctions(other, missing));
  EXPECT_EQ(missing, "luaJIT_interrupt");
  EXPECT_FALSE(OwnLuaJitFunctionsFound());
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  RequestLuaJitInterrupt(L, [](lua_State* state) { luaL_error(state, "interrupted"); });
  EXPECT_EQ(luaL_dostring(L, "local n = 0 for i = 1, 10 do n = n + i end"), 0) << lua_tostring(L, -1);

  missing.clear();
  EXPECT_TRUE(FindOwnLuaJitFunctions(GetModuleHandleA(paths::kLuaJitLibrary), missing));
  EXPECT_EQ(missing, "");
  EXPECT_TRUE(OwnLuaJitFunctionsFound());
  RequestLuaJitInterrupt(L, [](lua_State* state) { luaL_error(state, "interrupted"); });
  ASSERT_NE(luaL_dostring(L, "local n = 0 for i = 1, 10 do n = n + i end"), 0);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("interrupted"), std::string::npos) << lua_tostring(L, -1);
  lua_close(L);
}

// The Linux stand-ins of the module calls: a library that is not loaded is
// not loaded by the look-up, and a file name that does not fit is cut as
// Windows cuts it, always ending in a null.
TEST(ModuleCalls, FindOnlyLoadedLibrariesAndCutLongNames) {
  EXPECT_EQ(GetModuleHandleA("libtarvik-no-such-library.so"), nullptr);
  HMODULE luajit = GetModuleHandleA(paths::kLuaJitLibrary);
  ASSERT_NE(luajit, nullptr);
  char whole[MAX_PATH];
  DWORD length = GetModuleFileNameA(luajit, whole, sizeof whole);
  ASSERT_GT(length, 5u);
  EXPECT_EQ(std::strlen(whole), length);
  char cut[6];
  std::memset(cut, 'x', sizeof cut);
  EXPECT_EQ(GetModuleFileNameA(luajit, cut, sizeof cut), sizeof cut);
  EXPECT_EQ(std::string(cut), std::string(whole, 5));
  EXPECT_EQ(GetModuleFileNameA(nullptr, whole, sizeof whole), 0u);
}

}  // namespace
