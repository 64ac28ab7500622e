// tarvik.call between scripts in-process: what a call finds follows every
// change of the scripts and their exports, and an export that runs out of
// stack or memory fails the call alone, whichever way the call went.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/module_tarvik.h"
#include "memory_budget.h"
#include "script_fixture.h"

namespace {

// The scripts that tarvik.call finds, by file name.
std::map<std::string, LuaScript*, std::less<>> Callable;

LuaScript* FindCallable(std::string_view name) {
  auto found = Callable.find(name);
  return found == Callable.end() ? nullptr : found->second;
}

class ExportCallTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    FindScriptToCall = FindCallable;
  }
  void TearDown() override {
    FindScriptToCall = nullptr;
    Callable.clear();
    ScriptTest::TearDown();
  }

  // Makes and loads a script that tarvik.call finds under name.
  std::unique_ptr<LuaScript> Callee(const std::string& name, const std::string& code) {
    auto script = Make(code, name);
    Callable[name] = script.get();
    ForgetCallTargets();
    EXPECT_TRUE(script->Load()) << name;
    return script;
  }

  // A caller's one tick, and the line it printed.
  std::string Tick() { return Tick(*caller_); }
  std::string Tick(LuaScript& caller) {
    log_.Clear();
    caller.OnTick();
    EXPECT_TRUE(caller.IsEnabled());
    std::vector<std::string> lines = log_.Messages(el::Level::Info);
    return lines.empty() ? std::string("(nothing printed)") : lines.back();
  }

  // A caller whose OnTick runs the statements of call protected and prints
  // what they return, "ok <values>", or "error <message>" without the place
  // where the error was raised.
  void MakeCaller(const std::string& call) {
    caller_ = Make(R"(
      local function show(ok, ...)
        local parts = {ok and "ok" or "error"}
        for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
        if not ok then parts[2] = parts[2]:gsub("^.-caller%.lua:%d+: ", "") end
        print(table.concat(parts, " "))
      end
      return { OnTick = function() show(pcall(function() )" + call + R"( end)) end })",
                   "caller.lua");
    Callable["caller.lua"] = caller_.get();
    ForgetCallTargets();
    ASSERT_TRUE(caller_->Load());
  }

  std::unique_ptr<LuaScript> caller_;
};

// Each tick of the callee changes its exports.
const char kChanging[] = R"(
  local ticks = 0
  tarvik.export("get", function() return "first" end)
  local changes = {
    function() tarvik.export("get", function() return "replaced" end) end,
    function() tarvik.export("get", nil) end,
    function() tarvik.export("get", function() return "again" end) end,
    function() tarvik.export("later", function() return "later" end) end,
  }
  return { OnTick = function() ticks = ticks + 1 changes[ticks]() end }
)";

// One caller per export name, so that no other call comes between a call
// and the next of the same names.
TEST_F(ExportCallTest, WhatACallFindsFollowsTheScriptsAndTheirExports) {
  auto callee = Callee("callee.lua", kChanging);
  MakeCaller("return tarvik.call('callee.lua', 'later')");
  auto later = std::move(caller_);
  EXPECT_EQ(Tick(*later), "error callee.lua exports no 'later'");
  MakeCaller("return tarvik.call('callee.lua', 'get')");
  EXPECT_EQ(Tick(), "ok first");
  for (const char* expected : {"ok replaced", "error callee.lua exports no 'get'", "ok again"}) {
    callee->OnTick();
    EXPECT_EQ(Tick(), expected);
  }
  callee->OnTick();
  EXPECT_EQ(Tick(*later), "ok later");

  // Reloaded from a file that exports nothing.
  EXPECT_EQ(Tick(), "ok again");
  Write("callee.lua", "return {}\n");
  ASSERT_TRUE(callee->Load());
  EXPECT_EQ(Tick(), "error callee.lua exports no 'get'");

  // Gone, and then another script under the same name.
  Write("callee.lua", kChanging);
  ASSERT_TRUE(callee->Load());
  EXPECT_EQ(Tick(), "ok first");
  Callable.erase("callee.lua");
  callee.reset();
  EXPECT_EQ(Tick(), "error no script callee.lua");
  auto again = Callee("callee.lua", kChanging);
  EXPECT_EQ(Tick(), "ok first");
}

// Nil, booleans and numbers cross both ways as they are, whichever way the
// call goes: up to eight as scalars, nine packed. NaN, -0, infinities, a
// subnormal and the largest integers keep their values; trailing nils keep
// their count.
TEST_F(ExportCallTest, ScalarsCrossUnchanged) {
  auto callee = Callee("callee.lua", "tarvik.export('echo', function(...) return ... end)\nreturn {}");
  MakeCaller(R"(
    local function describe(...)
      local parts = {select("#", ...)}
      for i = 1, select("#", ...) do
        local v = select(i, ...)
        if type(v) ~= "number" then parts[#parts + 1] = tostring(v)
        elseif v ~= v then parts[#parts + 1] = "nan"
        elseif v == 0 and 1 / v < 0 then parts[#parts + 1] = "-0"
        else parts[#parts + 1] = string.format("%.17g", v) end
      end
      return table.concat(parts, ",")
    end
    local cases = {
      function() return end,
      function() return nil, true, false end,
      function() return 0 / 0, 1 / (-1 / 0), 1 / 0, -1 / 0, 2 ^ 53 + 2, 1e-310, -1.5, 0 end,
      function() return 1, nil, nil, nil, nil, nil, nil, nil end,
      function() return 1, 2, 3, 4, 5, 6, 7, 8, false end,
    }
    local verdicts = {}
    for i, case in ipairs(cases) do
      local sent, back = describe(case()), describe(tarvik.call("callee.lua", "echo", case()))
      verdicts[i] = sent == back and "same" or sent .. " became " .. back
    end
    return table.concat(verdicts, " "))");
  EXPECT_EQ(Tick(), "ok same same same same same");
}

// The script's own export runs above the very call, where the caller's
// arguments lie below the export's frame.
TEST_F(ExportCallTest, AScriptCallingItselfGetsItsArguments) {
  MakeCaller("return 0");
  Write("caller.lua", R"(
    tarvik.export('echo', function(...) return ... end)
    local function show(ok, ...)
      local parts = {ok and "ok" or "error"}
      for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
      print(table.concat(parts, " "))
    end
    return { OnTick = function()
      show(pcall(tarvik.call, 'caller.lua', 'echo', 'a', 2, true, nil))
      show(pcall(tarvik.call, 'caller.lua', 'echo', 1, 2.5, false))
    end })");
  ASSERT_TRUE(caller_->Load());
  log_.Clear();
  caller_->OnTick();
  std::vector<std::string> lines = log_.Messages(el::Level::Info);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ok a 2 true nil");
  EXPECT_EQ(lines[1], "ok 1 2.5 false");
}

TEST_F(ExportCallTest, AnExportThatOverflowsTheStackFailsTheCallAlone) {
  auto callee = Callee("callee.lua", R"(
    local function deeper(n) return deeper(n + 1) + 1 end
    tarvik.export("deep", deeper)
    tarvik.export("deep text", function(text) return deeper(#text) end)
    tarvik.export("get", function() return 1 end)
    return {}
  )");
  // Numbers go straight to the export, a string through the step that copies it.
  for (const char* call :
       {"return tarvik.call('callee.lua', 'deep', 1)", "return tarvik.call('callee.lua', 'deep text', 'x')"}) {
    MakeCaller(call);
    std::string outcome = Tick();
    EXPECT_EQ(outcome.rfind("error callee.lua: ", 0), 0u) << call << ": " << outcome;
    EXPECT_NE(outcome.find("stack overflow"), std::string::npos) << call << ": " << outcome;
    EXPECT_TRUE(callee->IsEnabled()) << call;
    MakeCaller("return tarvik.call('callee.lua', 'get')");
    EXPECT_EQ(Tick(), "ok 1") << "after " << call;
  }
}

// Every allocation of the callee refused in turn, while an export with
// number arguments makes tables and returns them (packed for the caller) or
// a number: the call fails with the callee's memory error or succeeds, and
// the callee stays enabled and callable.
TEST_F(ExportCallTest, AnExportShortOfMemoryFailsTheCallAlone) {
  const char kMaker[] = R"(
    tarvik.export("make", function(n, packed)
      local made = {}
      for i = 1, n do made[i] = {i, tostring(i)} end
      if packed then return made, "made" end
      return #made
    end)
    return {}
  )";
  for (const char* call :
       {"return tarvik.call('callee.lua', 'make', 40, true)", "return tarvik.call('callee.lua', 'make', 40)"}) {
    bool packed = std::string(call).find("true") != std::string::npos;
    bool succeeded = false;
    long refused = 0;
    for (long budget = 0; budget < 3000 && !succeeded; ++budget) {
      auto callee = Callee("callee.lua", kMaker);
      MakeCaller(call);
      MemoryBudget memory;
      memory.Install(callee->State());
      memory.remaining = budget;
      std::string outcome = Tick();
      memory.remaining = -1;
      memory.Remove(callee->State());
      succeeded = outcome.rfind("ok ", 0) == 0;
      if (!succeeded) {
        ++refused;
        EXPECT_EQ(outcome, "error callee.lua: not enough memory") << call << " with " << budget << " allocations";
      }
      ASSERT_TRUE(callee->IsEnabled()) << call << " with " << budget << " allocations";
      std::string again = Tick();
      EXPECT_EQ(again.rfind("ok ", 0), 0u) << call << " with " << budget << " allocations, then " << again;
      if (succeeded) {
        EXPECT_EQ(outcome.substr(outcome.size() - 5), packed ? " made" : "ok 40") << outcome;
      }
      caller_.reset();
      Callable.clear();
    }
    EXPECT_TRUE(succeeded) << call << " never got enough memory";
    EXPECT_GT(refused, 10) << call << ": the budget hardly ever ran short";
  }
}

}  // namespace
