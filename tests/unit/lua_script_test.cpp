// LuaScript: loading, callbacks, the error policy and the script's environment.
#include <gtest/gtest.h>

#include <regex>

#include "platform/paths.h"
#include "script_fixture.h"

namespace {

using LuaScriptTest = ScriptTest;

// A script that reports its callbacks through print.
const char kCounting[] = R"(
loads = (loads or 0) + 1
return {
  OnLoad = function() print("load " .. loads) end,
  OnTick = function() print("tick") end,
  OnStop = function() print("stop") end,
})";

// Counts messages equal to the whole text, since each comparison adds 0 or 1. "load 1" is
// therefore not matched by the record that ends in "script.lua loaded", which a successful load
// also writes at INFO.
int CountOf(const std::vector<std::string>& messages, const std::string& text) {
  int count = 0;
  for (const std::string& message : messages) count += message == text;
  return count;
}

TEST_F(LuaScriptTest, ChunksThatReturnNoTable) {
  // The first two chunks return no value at all, the others a value of another type. Both kinds
  // must end in the same error.
  for (const char* code : {"", "return", "return nil", "return 42", "return true", "return 'text'"}) {
    log_.Clear();
    auto script = Make(code);
    EXPECT_FALSE(script->Load()) << code;
    EXPECT_FALSE(script->IsEnabled()) << code;
    EXPECT_TRUE(script->HasError()) << code;
    // Comparing the whole vector also proves that nothing else was logged as an error. This
    // message starts with the path, not with the lua_State prefix of errors raised in Lua.
    EXPECT_EQ(log_.Messages(el::Level::Error), std::vector<std::string>{script->GetPath() + " does not return the table"});
  }
}

TEST_F(LuaScriptTest, SyntaxErrorMarksTheScriptAsFailed) {
  auto script = Make("return {", "broken.lua");
  EXPECT_FALSE(script->Load());
  EXPECT_FALSE(script->IsEnabled());
  EXPECT_TRUE(script->HasError());
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The state's address differs from run to run, so a pattern stands in for it. The file has a
  // single line, hence the position ":1:".
  EXPECT_TRUE(std::regex_search(errors[0], std::regex("^lua_State\\(0x[0-9a-f]+\\) error: .*broken\\.lua:1:")))
      << errors[0];
}

// A file that cannot be compiled or read fails a running script too: its
// table is gone, so it is disabled and marked, not left "enabled".
TEST_F(LuaScriptTest, FilesThatCannotBeRunMarkARunningScriptAsFailed) {
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*breakFile)(const std::string& path);
  };
  const Case cases[] = {
      {"syntax error", [](const std::string& path) { std::ofstream(path, std::ios::binary) << "return {"; }},
      {"missing file", [](const std::string& path) { std::filesystem::remove(path); }},
  };
  for (const Case& c : cases) {
    auto script = Make("return { OnTick = function() end }", "running.lua");
    ASSERT_TRUE(script->Load()) << c.what;
    // The file is broken only after a successful load, so the next Load() is a reload of an
    // enabled script that reads the path again.
    c.breakFile(script->GetPath());
    EXPECT_FALSE(script->Load()) << c.what;
    EXPECT_FALSE(script->IsEnabled()) << c.what;
    EXPECT_TRUE(script->HasError()) << c.what;
  }
}

TEST_F(LuaScriptTest, LoadRunsOnLoadAndTicksUntilDestroyed) {
  auto script = Make(kCounting);
  EXPECT_TRUE(script->Load());
  EXPECT_TRUE(script->IsEnabled());
  script->OnTick();
  script->OnTick();
  // Destroying the script is what calls OnStop, so this must come before the records are read.
  script.reset();
  // The exact order matters: OnLoad prints before the load is reported. The global starts as nil,
  // so (nil or 0) + 1 gives "load 1".
  EXPECT_EQ(log_.Messages(el::Level::Info),
            (std::vector<std::string>{"load 1", folder_.string() + "/script.lua loaded", "tick", "tick", "stop"}));
}

TEST_F(LuaScriptTest, TablesWithoutCallableCallbacksDoNothing) {
  auto script = Make("return { OnTick = 5, OnStop = 'no' }");
  EXPECT_TRUE(script->Load());
  script->OnTick();
  // Destruction makes the script look at OnStop too, so the string there is covered as well as the
  // number in OnTick.
  script.reset();
  EXPECT_TRUE(log_.Messages(el::Level::Error).empty());
}

TEST_F(LuaScriptTest, OnTickErrorIsLoggedOnceAndEnablingResumesWithoutReload) {
  auto script = Make(R"(
    failing = true
    return {
      OnLoad = function() print("load") end,
      OnTick = function() if failing then failing = false; error("boom") end; print("tick") end,
    })");
  ASSERT_TRUE(script->Load());
  script->OnTick();
  // The first tick cleared "failing" before it raised, so this one would print "tick" if it ran.
  // The count of 1 at the end shows that the disabled script ignored it and that only the tick
  // after enabling printed.
  script->OnTick();
  EXPECT_FALSE(script->IsEnabled());
  EXPECT_TRUE(script->HasError());
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos);

  EXPECT_TRUE(script->SetEnabled(true));
  script->OnTick();
  EXPECT_TRUE(script->HasError()) << "only a successful load clears the error flag";
  std::vector<std::string> infos = log_.Messages(el::Level::Info);
  EXPECT_EQ(CountOf(infos, "load"), 1) << "enabling a script that holds its table does not reload it";
  EXPECT_EQ(CountOf(infos, "tick"), 1);
}

TEST_F(LuaScriptTest, ReloadRunsTheFileAgainInTheSameState) {
  auto script = Make(kCounting);
  ASSERT_TRUE(script->Load());
  ASSERT_TRUE(script->Load());
  std::vector<std::string> infos = log_.Messages(el::Level::Info);
  // The chunk adds 1 to the global each time it runs: the first load prints "load 1", and the
  // second finds 1 in the same state and prints "load 2". A reload does not call OnStop on the old
  // table.
  EXPECT_EQ(CountOf(infos, "load 1"), 1);
  EXPECT_EQ(CountOf(infos, "load 2"), 1) << "globals survive a reload";
  EXPECT_EQ(CountOf(infos, "stop"), 0);
}

TEST_F(LuaScriptTest, DisabledScriptGetsNoOnStop) {
  auto script = Make(kCounting);
  ASSERT_TRUE(script->Load());
  EXPECT_TRUE(script->SetEnabled(false));
  script->OnTick();
  // OnStop is for scripts that are enabled when destroyed; this one is disabled, so it goes
  // without a "stop".
  script.reset();
  std::vector<std::string> infos = log_.Messages(el::Level::Info);
  EXPECT_EQ(CountOf(infos, "tick"), 0);
  EXPECT_EQ(CountOf(infos, "stop"), 0);
}

TEST_F(LuaScriptTest, FailedReloadOfARunningScriptStopsItsCallbacks) {
  std::string path = Write("script.lua", kCounting);
  // The script is built on a path the test keeps, so that Write can replace the file's content
  // between loads.
  LuaScript script(path);
  ASSERT_TRUE(script.Load());
  Write("script.lua", "return {");
  EXPECT_FALSE(script.Load());
  EXPECT_FALSE(script.IsEnabled()) << "a failed reload disables the script";
  EXPECT_TRUE(script.HasError());
  script.OnTick();
  EXPECT_EQ(CountOf(log_.Messages(el::Level::Info), "tick"), 0) << "no table, no callbacks";

  Write("script.lua", kCounting);
  // The failed reload has already disabled the script, so this changes nothing the test checks.
  // Enabling then finds no table and has to read the repaired file.
  script.SetEnabled(false);
  EXPECT_TRUE(script.SetEnabled(true)) << "enabling a script without a table loads it";
  script.OnTick();
  EXPECT_EQ(CountOf(log_.Messages(el::Level::Info), "tick"), 1);
}

// A reload that fails or returns no table lets the old table go: nothing of
// the plugin's keeps it alive.
TEST_F(LuaScriptTest, FailedReloadReleasesTheOldTable) {
  // The table holds the only lasting reference to the guard, because the local ends with the
  // chunk. The finalizer's "released" thus shows that the table itself became unreachable.
  const char* kHolding = R"(
    local guard = newproxy(true)
    getmetatable(guard).__gc = function() print("released") end
    return { guard = guard, OnTick = function() end })";
  // Three ways for a reload to yield no table: it does not compile, it returns another type, or it
  // raises while running.
  for (const char* reload : {"return {", "return 5", "error('no')"}) {
    std::string path = Write("script.lua", kHolding);
    LuaScript script(path);
    ASSERT_TRUE(script.Load());
    script.OnTick();
    Write("script.lua", reload);
    EXPECT_FALSE(script.Load());
    script.SetEnabled(false);  // collects
    // The count is taken while the script is still alive, since closing a Lua state runs the
    // remaining finalizers and would print "released" even for a table that had been kept.
    EXPECT_EQ(CountOf(log_.Messages(el::Level::Info), "released"), 1) << reload;
    log_.Clear();
  }
}

TEST_F(LuaScriptTest, OnLoadErrorKeepsTheTable) {
  auto script = Make("return { OnLoad = function() error('no') end, OnTick = function() print('tick') end }");
  EXPECT_FALSE(script->Load());
  EXPECT_FALSE(script->IsEnabled());
  EXPECT_TRUE(script->HasError());
  // The chunk returned its table before OnLoad raised, so enabling can use it. Running OnLoad
  // again here would raise again and make this call fail.
  EXPECT_TRUE(script->SetEnabled(true));
  script->OnTick();
  EXPECT_EQ(CountOf(log_.Messages(el::Level::Info), "tick"), 1);
}

TEST_F(LuaScriptTest, ErrorValuesWithoutTextAreLoggedWithAPlaceholder) {
  struct Case {
    const char* value;
    const char* text;
  };
  // The value is pasted in as the arguments of error(). In "42, 0" the 0 is the level: with the
  // default level, error() would put the script's position in front of the number.
  const Case cases[] = {
      {"{}", "(error object is a table value)"},
      {"nil", "(error object is a nil value)"},
      {"true", "(error object is a boolean value)"},
      {"42, 0", "42"},
  };
  for (const Case& c : cases) {
    log_.Clear();
    auto script = Make(std::string("return { OnTick = function() error(") + c.value + ") end }");
    ASSERT_TRUE(script->Load());
    script->OnTick();
    std::vector<std::string> errors = log_.Messages(el::Level::Error);
    ASSERT_EQ(errors.size(), 1u) << c.value;
    // The searched text begins with the end of the "lua_State(0x...) error: " prefix, so the value
    // must follow it directly.
    EXPECT_NE(errors[0].find(std::string(") error: ") + c.text), std::string::npos) << errors[0];
    EXPECT_FALSE(script->IsEnabled());
  }
}

TEST_F(LuaScriptTest, ErrorWhileLookingUpACallbackIsContained) {
  auto script = Make("return setmetatable({}, { __index = function(_, name) error('lookup of ' .. name) end })");
  EXPECT_FALSE(script->Load()) << "OnLoad's lookup fails: the script is disabled, not the process";
  EXPECT_FALSE(script->IsEnabled());
  EXPECT_TRUE(script->HasError());
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  // One record means that the failed lookup of OnLoad ended the load, with no second lookup
  // raising through __index.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("lookup of OnLoad"), std::string::npos) << errors[0];
}

// OnTick is looked up in the table at every tick, whatever the table's shape.
TEST_F(LuaScriptTest, OnTickIsLookedUpAtEveryTick) {
  struct Case {
    const char* what;
    const char* code;
    std::vector<std::string> printed;  // over three ticks
  };
  // A replacement made during a tick counts from the next one: "first", then "second" twice. A
  // table with __call is callable in Lua but is not a function, so it is skipped without an error
  // or disabling.
  const Case cases[] = {
      {"among many keys and an array part",
       "local t = {1, 2, 3}\nfor i = 1, 200 do t['k' .. i] = i end\n"
       "t.OnTick = function() print('tick') end\nreturn t",
       {"tick", "tick", "tick"}},
      {"replaced by itself",
       "local t = {}\nt.OnTick = function() print('first'); t.OnTick = function() print('second') end end\nreturn t",
       {"first", "second", "second"}},
      {"removed by itself", "local t = {}\nt.OnTick = function() print('once'); t.OnTick = nil end\nreturn t", {"once"}},
      {"not a function", "return {OnTick = setmetatable({}, {__call = function() print('called') end})}", {}},
      {"from the metatable", "return setmetatable({}, {__index = {OnTick = function() print('inherited') end}})",
       {"inherited", "inherited", "inherited"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto script = Make(c.code);
    ASSERT_TRUE(script->Load());
    // Drops the records of the load, so that only the ticks' output is compared.
    log_.Clear();
    for (int tick = 0; tick < 3; ++tick) script->OnTick();
    EXPECT_EQ(log_.Messages(el::Level::Info), c.printed);
    EXPECT_TRUE(script->IsEnabled());
  }
}

TEST_F(LuaScriptTest, OnStopErrorIsLoggedAndDestructionCompletes) {
  auto script = Make("return { OnStop = function() error('stop failed') end }");
  ASSERT_TRUE(script->Load());
  script.reset();
  // The capture belongs to the fixture and outlives the script, so the error can still be read
  // after destruction.
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("stop failed"), std::string::npos);
}

TEST_F(LuaScriptTest, EnvironmentOfAScript) {
  auto script = Make(R"(
    print(package.path)
    print(package.cpath)
    print(type(misc), type(VK_F7), type(io), type(jit), type(require("string")))
    print(pcall(require, "misc"))
    print(collectgarbage("setpause", 200), collectgarbage("setpause", 200))
    return {})");
  ASSERT_TRUE(script->Load());
  std::vector<std::string> infos = log_.Messages(el::Level::Info);
  // Each print writes one record, so the indexes below follow the order of the print lines. The
  // load's own record comes after them, hence "at least".
  ASSERT_GE(infos.size(), 5u);
  EXPECT_EQ(infos[0], paths::kLuaPath);
  EXPECT_EQ(infos[1], paths::kLuaCPath);
  EXPECT_EQ(infos[2], "table, number, table, table, table");
  EXPECT_EQ(infos[3].rfind("false, ", 0), 0u) << "modules are globals, not registered packages: " << infos[3];
  // setpause returns the previous value: the first call gives the 250 in force before the chunk
  // ran and sets 200, which the second call returns.
  EXPECT_EQ(infos[4], "250, 200") << "the collector's pause, which the script may set";
}

// The functions found in the globals and the tables they hold whose own
// environment (as debug.getfenv reports it, C functions included) is not the
// global table; then whether the global table is the one every path leads to.
const char kOtherEnvironments[] = R"(
  local others = {}
  local function check(name, value)
    if type(value) == "function" and debug.getfenv(value) ~= _G then others[#others + 1] = name end
  end
  for name, value in pairs(_G) do
    check(name, value)
    if type(value) == "table" and value ~= _G then
      for key, field in pairs(value) do check(name .. "." .. tostring(key), field) end
    end
  end
  table.sort(others)
  return table.concat(others, " ") .. "; " .. tostring(getfenv(0) == _G and _G._G == _G and package.loaded._G == _G))";

// As in a fresh state of the interpreter: the plugin's functions, like most of
// the libraries', have the global table as their environment (the io
// functions and the package loaders keep theirs).
TEST_F(LuaScriptTest, FunctionsHaveTheEnvironmentsOfAFreshState) {
  // The same check runs in a plain state first, so its result is the expected value and no list of
  // functions has to be kept here.
  lua_State* bare = luaL_newstate();
  ASSERT_NE(bare, nullptr);
  luaL_openlibs(bare);
  ASSERT_EQ(luaL_dostring(bare, kOtherEnvironments), 0) << lua_tostring(bare, -1);
  // Copied into a std::string because lua_close frees the text that lua_tostring points to.
  std::string expected = lua_tostring(bare, -1);
  lua_close(bare);
  // Guards the comparison: a check that found no differing function in either state would make the
  // two results equal and prove little.
  EXPECT_NE(expected.find("io.open"), std::string::npos) << expected;

  // The code ends in a return statement, which must be the last in its block, so it is wrapped in
  // a function whose result is printed.
  auto script = Make(std::string("print((function() ") + kOtherEnvironments + " end)()) return {}");
  ASSERT_TRUE(script->Load());
  std::vector<std::string> infos = log_.Messages(el::Level::Info);
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos[0], expected);
}

TEST_F(LuaScriptTest, MemoryUsageIsTheStatesCount) {
  // The string is kept in a global, so it is still reachable when the memory is measured after the
  // load.
  auto script = Make("big = string.rep('x', 200000) return {}");
  float before = script->GetMemoryUsage();
  ASSERT_TRUE(script->Load());
  float after = script->GetMemoryUsage();
  EXPECT_GT(before, 1.0f);
  // The count is in KB: 200000 / 1024 is about 195.3, and the limit of 190 leaves some 5 KB for
  // memory freed meanwhile.
  EXPECT_GT(after - before, 190.0f) << "a 200000-byte string adds about 195 KB";
}

}  // namespace
