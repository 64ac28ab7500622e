// LuaScript under faults of the script's own making: finalizers that raise in
// the plugin's collections, running out of memory in every step, and the
// traceback record that follows each error.
#include <gtest/gtest.h>

#include <functional>

#include "memory_budget.h"
#include "script_fixture.h"

// Reaches a script's state, to give it an allocator that runs dry.
struct LuaScriptInspector {
  static lua_State* State(LuaScript& script) { return script.L; }
};

namespace {

using LuaScriptFaultTest = ScriptTest;

// Garbage whose finalizer raises, left for the next collection.
const char kFailingFinalizer[] = R"(
  local bomb = newproxy(true)
  getmetatable(bomb).__gc = function() error("finalizer failed") end
  bomb = nil
)";

TEST_F(LuaScriptFaultTest, FinalizerErrorsInTheCollectionsOfEnablingAndDisabling) {
  auto script = Make(std::string(kFailingFinalizer) + "return { OnTick = function() print('tick') end }");
  ASSERT_TRUE(script->Load());
  ASSERT_TRUE(script->IsEnabled());

  script->SetEnabled(false);
  EXPECT_FALSE(script->IsEnabled());
  EXPECT_TRUE(script->HasError()) << "the finalizer's error is the script's";
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("finalizer failed"), std::string::npos) << errors[0];

  // Each finalizer runs once: the next collection is clean, and enabling works.
  EXPECT_TRUE(script->SetEnabled(true));
  script->OnTick();
  EXPECT_EQ(log_.Messages(el::Level::Info).back(), "tick");
  EXPECT_EQ(log_.Messages(el::Level::Error).size(), 1u);
}

TEST_F(LuaScriptFaultTest, FinalizerErrorInTheCollectionAfterAnError) {
  auto script = Make(std::string(kFailingFinalizer) + "return { OnLoad = function() error('load failed') end }");
  EXPECT_FALSE(script->Load());
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("load failed"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("finalizer failed"), std::string::npos) << errors[1];
  EXPECT_TRUE(script->HasError());
}

TEST_F(LuaScriptFaultTest, EveryErrorIsFollowedByTheTracebackOfTheFailingCall) {
  struct Case {
    const char* name;
    const char* code;
    std::function<void(LuaScript&)> run;
    const char* frame;  // a line the traceback must hold
  };
  const Case cases[] = {
      {"chunk", "local function inner() error({}) end\ninner()\nreturn {}", [](LuaScript& s) { s.Load(); },
       "script.lua:1: in function 'inner'"},
      {"OnLoad", "local function inner() error({}) end\nreturn { OnLoad = function() inner() end }",
       [](LuaScript& s) { s.Load(); }, "script.lua:1: in function 'inner'"},
      {"OnTick", "return { OnTick = function()\nlocal t = nil\nreturn t.field\nend }",
       [](LuaScript& s) { s.Load(); s.OnTick(); }, "script.lua:3: in function <"},
      {"lookup", "return setmetatable({}, { __index = function()\nerror('no lookup')\nend })",
       [](LuaScript& s) { s.Load(); }, "script.lua:2: in function '__index'"},
      {"finalizer", "local p = newproxy(true)\ngetmetatable(p).__gc = function()\nerror(7)\nend\np = nil\nreturn {}",
       [](LuaScript& s) { s.Load(); s.SetEnabled(false); }, "script.lua:3: in function <"},
  };
  for (const Case& c : cases) {
    log_.Clear();
    auto script = Make(c.code);
    c.run(*script);
    std::vector<CapturedRecord> records = log_.Records();
    size_t error = 0;
    while (error < records.size() && records[error].level != el::Level::Error) ++error;
    ASSERT_LT(error + 1, records.size()) << c.name << ": an ERROR record and one after it";
    const CapturedRecord& trace = records[error + 1];
    EXPECT_EQ(trace.level, el::Level::Debug) << c.name;
    EXPECT_EQ(trace.message.rfind(script->GetPath() + ": stack traceback:\n", 0), 0u) << c.name << ": " << trace.message;
    EXPECT_NE(trace.message.find(c.frame), std::string::npos) << c.name << ": " << trace.message;
  }
}

// The plugin's own lookup of callbacks relies on nothing the script can change.
TEST_F(LuaScriptFaultTest, CallbacksDoNotDependOnTheScriptsGlobals) {
  auto script = Make(R"(
    local print = print
    local callbacks = { OnTick = function() print('tick') end, OnStop = function() print('stop') end }
    type, pcall, error = nil, nil, nil
    setmetatable(_G, { __index = function(_, name) print('read ' .. name) end, __newindex = function() end })
    return callbacks)");
  ASSERT_TRUE(script->Load());
  script->OnTick();
  script.reset();
  EXPECT_EQ(log_.Messages(el::Level::Info).size(), 3u);
  std::vector<std::string> infos = log_.Messages(el::Level::Info);
  EXPECT_EQ(infos[1], "tick");
  EXPECT_EQ(infos[2], "stop");
  EXPECT_TRUE(log_.Messages(el::Level::Error).empty());
}

TEST_F(LuaScriptFaultTest, FileThatDoesNotCompileHasNoTraceback) {
  auto script = Make("return {");
  EXPECT_FALSE(script->Load());
  EXPECT_EQ(log_.Messages(el::Level::Error).size(), 1u);
  EXPECT_TRUE(log_.Messages(el::Level::Debug).empty()) << "no call failed, and the message has the line";
}

// Running out of memory at every allocation of a step, one budget after the
// other: the step either completes or fails as the script's error, and the
// state stays usable for a full load afterwards.
TEST_F(LuaScriptFaultTest, OutOfMemoryInEachStep) {
  const char code[] = R"(
    local kept = {}
    for i = 1, 40 do kept[i] = { i, tostring(i) } end
    local function busy() local t = {} for i = 1, 30 do t[i] = 'n' .. i end return t end
    return {
      OnLoad = function() kept.load = busy() end,
      OnTick = function() kept.tick = busy() end,
      OnStop = function() kept.stop = busy() end,
      OnError = function() error('failed after ' .. #busy()) end,
    })";
  struct Step {
    const char* name;
    bool loadFirst;
    // True when the step succeeded.
    std::function<bool(LuaScript&)> run;
  };
  const Step steps[] = {
      {"load", false, [](LuaScript& s) { return s.Load(); }},
      {"reload", true, [](LuaScript& s) { return s.Load(); }},
      {"tick", true, [](LuaScript& s) { s.OnTick(); return s.IsEnabled(); }},
      {"disable", true, [](LuaScript& s) { s.SetEnabled(false); return !s.HasError(); }},
      {"enable", false, [](LuaScript& s) { return s.SetEnabled(true); }},
  };
  for (const Step& step : steps) {
    bool succeeded = false;
    for (long budget = 0; budget < 5000 && !succeeded; ++budget) {
      log_.Clear();
      MemoryBudget memory;
      auto script = Make(code);
      memory.Install(LuaScriptInspector::State(*script));
      if (step.loadFirst) {
        ASSERT_TRUE(script->Load()) << step.name;
      }
      log_.Clear();
      memory.remaining = budget;
      succeeded = step.run(*script);
      memory.remaining = -1;
      if (!succeeded) {
        std::vector<std::string> errors = log_.Messages(el::Level::Error);
        ASSERT_FALSE(errors.empty()) << step.name << " with " << budget << " allocations: failed without a record";
        EXPECT_NE(errors[0].find(") error: "), std::string::npos) << errors[0];
      }
      // The state survived: the script loads and runs again.
      ASSERT_TRUE(script->Load()) << step.name << " with " << budget << " allocations";
      script->OnTick();
      EXPECT_TRUE(script->IsEnabled()) << step.name << " with " << budget << " allocations";
    }
    EXPECT_TRUE(succeeded) << step.name << " never got enough memory";
  }
}

// Objects made short of memory: each vector is made whole, or the tick fails
// as the script's error of memory, and the script runs again afterwards.
TEST_F(LuaScriptFaultTest, OutOfMemoryWhileMakingObjects) {
  const char code[] = R"(
    local kept = {}
    return { OnTick = function()
      for i = 1, 40 do kept[i] = native.vector(i, 2, 3) end
      assert(kept[40].x == 40 and kept[1].z == 3, 'a vector lost its components')
    end })";
  bool succeeded = false;
  for (long budget = 0; budget < 2000 && !succeeded; ++budget) {
    MemoryBudget memory;
    auto script = Make(code);
    memory.Install(LuaScriptInspector::State(*script));
    ASSERT_TRUE(script->Load());
    log_.Clear();
    memory.remaining = budget;
    script->OnTick();
    memory.remaining = -1;
    succeeded = script->IsEnabled();
    if (succeeded) break;
    std::vector<std::string> errors = log_.Messages(el::Level::Error);
    ASSERT_FALSE(errors.empty()) << "with " << budget << " allocations: failed without a record";
    EXPECT_NE(errors[0].find("not enough memory"), std::string::npos) << errors[0];
    ASSERT_TRUE(script->Load()) << "with " << budget << " allocations";
    script->OnTick();
    EXPECT_TRUE(script->IsEnabled()) << "with " << budget << " allocations";
  }
  EXPECT_TRUE(succeeded) << "the tick never got enough memory";
}

// OnStop at destruction short of memory, and the report of its error: a
// number error value is written without converting it in the state.
TEST_F(LuaScriptFaultTest, OutOfMemoryInOnStopAndItsErrorReport) {
  const char code[] = "return { OnStop = function() local t = {} for i = 1, 30 do t[i] = {} end error(#t + 0.5, 0) end }";
  bool reported = false;
  for (long budget = 0; budget < 200; ++budget) {
    MemoryBudget memory;
    auto script = Make(code);
    memory.Install(LuaScriptInspector::State(*script));
    ASSERT_TRUE(script->Load());
    log_.Clear();
    memory.remaining = budget;
    script.reset();
    std::vector<std::string> errors = log_.Messages(el::Level::Error);
    ASSERT_FALSE(errors.empty()) << "with " << budget << " allocations";
    bool outOfMemory = errors[0].find(") error: not enough memory") != std::string::npos;
    bool thrown = errors[0].find(") error: 30.5") != std::string::npos;
    EXPECT_TRUE(outOfMemory || thrown) << errors[0];
    reported = reported || thrown;
  }
  EXPECT_TRUE(reported) << "OnStop got far enough to raise its error";
}

}  // namespace
