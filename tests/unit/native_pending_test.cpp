// Pending natives: each coroutine calls the natives it looked up, whatever
// the order of resumes; an error inside an argument list or the end of a
// callback leaves none pending; a closing state reaches no native.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/host.h"
#include "native_lua.h"
#include "script_fixture.h"

namespace {

using Slots = std::vector<std::uint64_t>;

struct TracedCall {
  std::uint64_t hash;
  Slots slots;
  bool operator==(const TracedCall& other) const { return hash == other.hash && slots == other.slots; }
};

std::ostream& operator<<(std::ostream& out, const TracedCall& call) {
  out << std::hex << "0x" << call.hash << std::dec << "(";
  for (std::uint64_t slot : call.slots) out << slot << " ";
  return out << ")";
}

std::vector<TracedCall> Trace() {
  std::vector<TracedCall> trace;
  for (const host::NativeCall& call : host::Calls()) trace.push_back({call.hash, call.slots});
  return trace;
}

constexpr std::uint64_t kHealth = 0x401;
constexpr std::uint64_t kDead = 0x402;
constexpr std::uint64_t kTwo = 0x403;

class PendingNativesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddNative("C", "GET_HEALTH", kHealth, "int", {"int"});
    AddNative("C", "IS_DEAD", kDead, "BOOL", {"int", "int"});
    AddNative("C", "TWO", kTwo, "void", {"int", "int"});
  }
  void SetUp() override {
    host::ClearNatives();
    host::ClearCalls();
    // An argument that yields first: the coroutine pauses inside the argument list.
    lua.Eval("function later(v) coroutine.yield() return v end");
  }
  NativeLua lua;
};

TEST_F(PendingNativesTest, EachCoroutineCallsWhatItLookedUp) {
  const TracedCall health{kHealth, {11}};
  const TracedCall dead{kDead, {22, 33}};
  struct Case {
    const char* name;
    const char* code;
    std::vector<TracedCall> trace;
  };
  const Case cases[] = {
      {"resumed in the order started", R"(
        local a = coroutine.create(function() return C:GET_HEALTH(later(11)) end)
        local b = coroutine.create(function() return C:IS_DEAD(later(22), later(33)) end)
        coroutine.resume(a) coroutine.resume(b)
        coroutine.resume(a) coroutine.resume(b) coroutine.resume(b))",
       {health, dead}},
      {"resumed in the other order", R"(
        local a = coroutine.create(function() return C:GET_HEALTH(later(11)) end)
        local b = coroutine.create(function() return C:IS_DEAD(later(22), later(33)) end)
        coroutine.resume(a) coroutine.resume(b)
        coroutine.resume(b) coroutine.resume(b) coroutine.resume(a))",
       {dead, health}},
      {"through coroutine.wrap", R"(
        local a = coroutine.wrap(function() return C:GET_HEALTH(later(11)) end)
        local b = coroutine.wrap(function() return C:IS_DEAD(later(22), later(33)) end)
        a() b() b() b() a())",
       {dead, health}},
      {"resumed from inside an argument list of the main thread", R"(
        local a = coroutine.create(function() return C:GET_HEALTH(later(11)) end)
        coroutine.resume(a)
        C:TWO(7, (function() coroutine.resume(a) return 8 end)()))",
       {health, {kTwo, {7, 8}}}},
      {"one coroutine resuming another", R"(
        local b = coroutine.create(function() return C:IS_DEAD(later(22), later(33)) end)
        local a = coroutine.create(function()
          return C:GET_HEALTH((function() coroutine.resume(b) coroutine.yield() coroutine.resume(b) return 11 end)())
        end)
        coroutine.resume(a)
        coroutine.resume(b)
        coroutine.resume(a))",
       {dead, health}},
  };
  for (const Case& c : cases) {
    host::ClearCalls();
    EXPECT_EQ(lua.Eval(c.code), "") << c.name;
    EXPECT_EQ(Trace(), c.trace) << c.name;
  }
}

TEST_F(PendingNativesTest, AnErrorInsideAnArgumentListLeavesNothingPending) {
  // After the failed call, a method value called twice finds nothing pending
  // the second time instead of running the failed call's native.
  const char* failures[] = {
      "pcall(function() C:GET_HEALTH(error('inside')) end)",
      "xpcall(function() C:GET_HEALTH(error('inside')) end, function(e) return e end)",
      "pcall(coroutine.wrap(function() C:GET_HEALTH(error('inside')) end))",
      "coroutine.resume(coroutine.create(function() C:GET_HEALTH(error('inside')) end))",
      "pcall(function() C:TWO(1, C:GET_HEALTH(error('inside'))) end)",
  };
  for (const char* failure : failures) {
    host::ClearCalls();
    std::string result = lua.Eval(std::string(failure) + R"(
      local dead = C.IS_DEAD
      dead(C, 1, 2)
      return select(2, pcall(dead, C, 3, 4)))");
    EXPECT_NE(result.find("no native is pending"), std::string::npos) << failure << ": " << result;
    EXPECT_EQ(Trace(), (std::vector<TracedCall>{{kDead, {1, 2}}})) << failure;
  }
  // A failure inside a protected call leaves the enclosing call's native pending.
  host::ClearCalls();
  EXPECT_EQ(lua.Eval("C:TWO(5, select('#', pcall(function() C:GET_HEALTH(error('inside')) end)))"), "");
  EXPECT_EQ(Trace(), (std::vector<TracedCall>{{kTwo, {5, 2}}}));
}

using PendingInCallbacksTest = ScriptTest;

TEST_F(PendingInCallbacksTest, NoNativeOutlivesTheCallbackThatLookedItUp) {
  AddNative("C", "GET_HEALTH", kHealth, "int", {"int"});
  auto script = Make(R"(
    local ticks = 0
    return {
      OnTick = function()
        ticks = ticks + 1
        if ticks == 1 then kept = C.GET_HEALTH return end
        local ok, message = pcall(kept, C, 5)
        print(tostring(ok) .. " " .. tostring(message))
      end,
    })");
  host::AllowNativesFromCurrentThread();
  host::ClearCalls();
  ASSERT_TRUE(script->Load());
  script->OnTick();
  script->OnTick();
  EXPECT_TRUE(host::Calls().empty());
  std::string printed = log_.Messages(el::Level::Info).back();
  EXPECT_EQ(printed.rfind("false ", 0), 0u) << printed;
  EXPECT_NE(printed.find("no native is pending"), std::string::npos) << printed;
}

TEST(ClosingState, FinalizersReachNoNative) {
  AddNative("C", "GET_HEALTH", kHealth, "int", {"int"});
  std::string report = ::testing::TempDir() + "tarvik-closing-report.txt";
  std::remove(report.c_str());
  host::ClearCalls();
  {
    NativeLua lua;
    lua.Eval("report = io.open('" + report + "', 'w')");
    lua.Eval(R"(
      local ffi = require('ffi')
      local function tryNatives()
        local _, viaProxy = pcall(function() return C:GET_HEALTH(1) end)
        local _, viaCall = pcall(native.call, 'C', 'GET_HEALTH', 1)
        report:write(tostring(viaProxy), '\n', tostring(viaCall), '\n')
        report:flush()
      end
      local proxy = newproxy(true)
      getmetatable(proxy).__gc = tryNatives
      kept = {proxy, ffi.gc(ffi.new('int[1]'), tryNatives)}
    )");
  }
  EXPECT_TRUE(host::Calls().empty());
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  std::string lines = text.str();
  std::string expected = "natives cannot be called while the script is closing";
  int found = 0;
  for (std::size_t at = lines.find(expected); at != std::string::npos; at = lines.find(expected, at + 1)) ++found;
  EXPECT_EQ(found, 4) << lines;
  std::remove(report.c_str());
}

}  // namespace
