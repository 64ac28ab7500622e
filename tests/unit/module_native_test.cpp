// The module native and the namespace globals: proxies and natives' functions,
// nesting, native.call, native.info, native.new, native.vector and the pools.
#include <gtest/gtest.h>

#include "host/host.h"
#include "native_lua.h"

namespace {

class ModuleNativeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddNative("NS", "NAME", 0x401, "int", {"int"});
    AddNative("NS", "NOARGS", 0x402, "void", {});
    AddNative("NS2", "G", 0x403, "int", {});
    AddNative("NS2", "PED", 0x404, "Ped", {});
    AddNative("NS", "TAKEPED", 0x405, "void", {"Ped", "int"});
    NativeMethod& info = AddNative("NS", "INFO", 0xABCDEF0123456789, "const char*", {"Entity*", "BOOL"});
    info.build = 1207;
    info.params[1].name = "wanted";
    // A load that failed before the hash was read leaves such a record.
    AddNative("NS", "BROKEN", 0, "void", {});
  }
  void SetUp() override {
    host::ClearNatives();
    host::ClearCalls();
  }

  // The message of the error the code raises, without its position prefix.
  std::string ErrorOf(const std::string& code) {
    std::string message = lua.Eval("return select(2, pcall(function() " + code + " end))");
    if (message.rfind("[string ", 0) == 0) message = message.substr(message.find("]:1: ") + 5);
    return message;
  }

  NativeLua lua;
};

TEST_F(ModuleNativeTest, NamespaceGlobalsAndNativeFunctions) {
  EXPECT_EQ(lua.Eval("return type(NS), getmetatable(NS), type(NS.NAME), getmetatable(NS.NAME)"),
            "table, namespace, function, nil");
  // Each namespace and each native is one value, found once and kept.
  EXPECT_EQ(lua.Eval("return rawequal(NS, NS), rawequal(NS.NAME, NS.NAME), rawequal(NS, NS2), rawequal(NS.NAME, NS.NOARGS)"),
            "true, true, false, false");
  EXPECT_EQ(lua.Eval("return NS.MISSING, NOT_A_NAMESPACE, NS[5], rawget(_G, 'NS'), next(NS)"), "nil, nil, nil, nil, nil");
  EXPECT_NE(ErrorOf("NS.x = 1").find("Attempt to modify readonly object"), std::string::npos);
  // A native already looked up is no more writable than any other name.
  EXPECT_NE(ErrorOf("local _ = NS.NAME NS.NAME = 1").find("Attempt to modify readonly object"), std::string::npos);
  EXPECT_NE(ErrorOf("return NS[{}]").find("bad argument #2 to '__index' (string expected, got table)"), std::string::npos)
      << ErrorOf("return NS[{}]");
  EXPECT_EQ(ErrorOf("NS:MISSING()"), "NS.MISSING is not a native");
  EXPECT_EQ(lua.Eval("return type(native), native.call ~= nil, native.allvehicles ~= nil"), "table, true, true");

  // A script's own global named like a namespace hides the namespace.
  NativeLua other;
  EXPECT_EQ(other.Eval("NS = 'mine' return NS, type(NS2)"), "mine, table");
  // ... until the script lets go of its own; keys that are no names are no namespaces.
  EXPECT_EQ(other.Eval("NS = nil return getmetatable(NS), _G[1], _G[true], _G[{}], rawget(_G, 'NS')"),
            "namespace, nil, nil, nil, nil");
}

TEST_F(ModuleNativeTest, CallsReachTheHostWithTheirHash) {
  host::SetNativeResult(0x401, {7});
  EXPECT_EQ(lua.Eval("return NS:NAME(3), native.call('NS', 'NAME', 4)"), "7, 7");
  ASSERT_EQ(host::Calls().size(), 2u);
  EXPECT_EQ(host::Calls()[0].hash, 0x401u);
  EXPECT_EQ(host::Calls()[0].slots, std::vector<std::uint64_t>{3});
  EXPECT_EQ(host::Calls()[1].slots, std::vector<std::uint64_t>{4});
  // A coroutine finds the state's handle cache too.
  host::SetNativeResult(0x404, {9});
  EXPECT_EQ(lua.Eval("local p = NS2:PED() local q = coroutine.wrap(function() return NS2:PED() end)() return rawequal(p, q)"),
            "true");
}

TEST_F(ModuleNativeTest, NestedCallsResolveByDepth) {
  host::SetNativeResult(0x403, {11});
  EXPECT_EQ(lua.Eval("return select('#', NS:NAME(NS2:G()))"), "1");
  ASSERT_EQ(CallHashes(), (std::vector<std::uint64_t>{0x403, 0x401}));
  EXPECT_EQ(CallSlots()[1], std::vector<std::uint64_t>{11});

  host::ClearCalls();
  host::SetNativeResult(0x404, {5});
  lua.Eval("NS:TAKEPED(NS2:PED(), NS:NAME(NS2:G()))");
  EXPECT_EQ(CallHashes(), (std::vector<std::uint64_t>{0x404, 0x403, 0x401, 0x405}));
  EXPECT_EQ(CallSlots()[3], (std::vector<std::uint64_t>{5, 0}));
  // Nothing of the calls is left in the namespaces' proxies.
  EXPECT_EQ(lua.Eval("return next(NS), next(NS2)"), "nil, nil");
}

TEST_F(ModuleNativeTest, KeptNamespacesAndNativesStayWhatTheyName) {
  // A native's function kept and called twice calls that native twice.
  EXPECT_EQ(lua.Eval("local f = NS.NOARGS f() f()"), "");
  EXPECT_EQ(CallHashes(), (std::vector<std::uint64_t>{0x402, 0x402}));
  // A namespace kept in a variable, used inside another native's argument list.
  host::ClearCalls();
  host::SetNativeResult(0x403, {6});
  EXPECT_EQ(lua.Eval("local ns = NS2 local g = ns.G return NS:NAME(ns.G == nil and 1 or ns:G())"), "0");
  EXPECT_EQ(CallHashes(), (std::vector<std::uint64_t>{0x403, 0x401}));
  EXPECT_EQ(CallSlots().back(), std::vector<std::uint64_t>{6});
  // Dot syntax without arguments: the native sees none.
  EXPECT_EQ(ErrorOf("NS.NAME()"), "insufficient arguments (1 expected, got 0)");
}

TEST_F(ModuleNativeTest, RecordsWithoutHashAreRefused) {
  for (const char* code : {"NS:BROKEN()", "native.call('NS', 'BROKEN')"}) {
    host::ClearCalls();
    EXPECT_NE(ErrorOf(code).find("native NS.BROKEN cannot be called"), std::string::npos) << ErrorOf(code);
    EXPECT_TRUE(host::Calls().empty()) << code;
  }
}

TEST_F(ModuleNativeTest, CallAndInfoByName) {
  EXPECT_EQ(ErrorOf("native.call('NOPE', 'NAME')"), "bad argument #1 to 'call' (Unknown namespace)");
  EXPECT_EQ(ErrorOf("native.call('NS', 'NOPE')"), "bad argument #2 to 'call' (Unknown method)");
  EXPECT_EQ(ErrorOf("native.call('NS')"), "bad argument #2 to 'call' (string expected, got no value)");
  EXPECT_EQ(lua.Eval("return select('#', native.info('NS', 'NOPE')), select('#', native.info('NOPE', 'NAME'))"), "0, 0");
  EXPECT_EQ(lua.Eval("local i = native.info('NS', 'NOARGS') return i.hash, i.build, i.returns, i.params"),
            "0x00000402, 0, void, nil");
  EXPECT_EQ(lua.Eval(R"(
    local i = native.info('NS', 'INFO')
    return i.hash, i.build, i.returns, #i.params, i.params[1].type, i.params[1].name, i.params[2].type, i.params[2].name
  )"), "0xabcdef0123456789, 1207, char, 2, Entity, p0, BOOL, wanted");
}

TEST_F(ModuleNativeTest, NewAndVector) {
  struct ErrorCase {
    const char* code;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"native.new('int', 0)", "bad argument #2 to 'new' (count must be > 0)"},
      {"native.new('nonsense', -1)", "bad argument #2 to 'new' (count must be > 0)"},
      {"native.new('Unknown', 1)", "bad argument #1 to 'new' (invalid type)"},
      {"native.new('vector3', 1)", "bad argument #1 to 'new' (invalid type)"},
      {"native.new('int')", "bad argument #2 to 'new' (number expected, got no value)"},
      {"native.new('int', 2^29)", "bad argument #2 to 'new' (count too large: the size in bytes must fit 32 bits)"},
      {"native.new('Vector3', 2^27)", "bad argument #2 to 'new' (count too large: the size in bytes must fit 32 bits)"},
      {"native.new('char', 2^40)", "bad argument #2 to 'new' (count too large: the size in bytes must fit 32 bits)"},
      {"native.new('int', 4, require('ffi').new('int[3]'))", "bad argument #3 to 'new' (cdata too small (16 bytes needed, got 12))"},
      // A ctype object holds only a type id and a reference only an address,
      // though ffi.sizeof reports the size of their type.
      {"native.new('char', 100, require('ffi').typeof('char[100]'))",
       "bad argument #3 to 'new' (cdata of unknown size, 100 bytes needed)"},
      {"native.new('char', 100, require('ffi').new('struct { char a[100]; }[1]')[0])",
       "bad argument #3 to 'new' (cdata of unknown size, 100 bytes needed)"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(ErrorOf(std::string("local _ = ") + c.code), c.message) << c.code;

  EXPECT_EQ(lua.Eval("local a = native.new('int', 3, require('ffi').new('int[3]', 4, 5, 6)) return a[0], a[1], a[2]"),
            "4, 5, 6");
  EXPECT_EQ(lua.Eval("local a = native.new('int', 2, 'ignored') return a[0], a[1]"), "0, 0");
  EXPECT_EQ(lua.Eval(R"(
    local ffi = require('ffi')
    local Pair = ffi.metatype(ffi.typeof('struct { int a, b; }'), {__tostring = function() return 'pair' end})
    local a = native.new('int', 2, Pair(4, 5))
    return a[0], a[1]
  )"), "4, 5");
  EXPECT_EQ(lua.Eval("return #native.new('char', 2^20)[2^20 - 1]"), "1");

  EXPECT_EQ(lua.Eval("return native.vector(), native.vector(1, 2, 3), native.vector('2', {}, nil)"),
            "Vector3: 0.000, 0.000, 0.000, Vector3: 1.000, 2.000, 3.000, Vector3: 2.000, 0.000, 0.000");
  // The four bytes after each component are zero.
  EXPECT_EQ(lua.Eval(R"(
    local ffi = require('ffi')
    local bytes = ffi.cast('uint32_t*', native.vector(1, 2, 3):topointer())
    return bytes[1], bytes[3], bytes[5]
  )"), "0, 0, 0");
}

TEST_F(ModuleNativeTest, PoolsFillABufferOfTheirType) {
  host::SetPool(host::Pool::Peds, {7, 8, 9});
  host::SetPool(host::Pool::Vehicles, {3});
  EXPECT_EQ(lua.Eval("buf = native.new('Ped', 10) return native.allpeds(buf)"), "3");
  EXPECT_EQ(host::LastPoolCapacity(host::Pool::Peds), 10);
  // The elements are Ped handles: a native taking a Ped gets the handle.
  lua.Eval("for i = 0, 3 do NS:TAKEPED(buf[i], i) end");
  EXPECT_EQ(CallSlots(), (std::vector<std::vector<std::uint64_t>>{{7, 0}, {8, 1}, {9, 2}, {0, 3}}));
  EXPECT_EQ(lua.Eval("local v = native.new('Vehicle', 1) return native.allvehicles(v), native.allobjects(native.new('Object', 2)), native.allpickups(native.new('Pickup', 2))"),
            "1, 0, 0");

  struct ErrorCase {
    const char* code;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"native.allpeds(native.new('Entity', 10))", "bad argument #1 to 'allpeds' (not aPeds pool)"},
      {"native.allobjects(native.new('Ped', 10))", "bad argument #1 to 'allobjects' (not aObjects pool)"},
      {"native.allpickups(native.new('Ped', 10))", "bad argument #1 to 'allpickups' (not aPickups pool)"},
      {"native.allvehicles(native.new('Entity', 10))", "bad argument #1 to 'allvehicles' (not aVehicles pool)"},
      {"native.allpeds({})", "bad argument #1 to 'allpeds' (NativeObject expected, got table)"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(ErrorOf(std::string("local _ = ") + c.code), c.message) << c.code;

  // A pointer of unknown extent gives the host no capacity.
  AddNative("NS", "PEDS", 0x406, "Ped*", {});
  host::SetNativeResult(0x406, {0x1000});
  EXPECT_EQ(ErrorOf("local _ = native.allpeds(NS:PEDS())"), "bad argument #1 to 'allpeds' (buffer of unknown size)");
}

}  // namespace

namespace {

// What the module does with a cdata source must not run code of the script's:
// metamethods of an ffi metatype that count their calls and raise.
TEST_F(ModuleNativeTest, CdataSourcesRunNoMetamethod) {
  lua.Eval(R"(
    ffi = require('ffi')
    touched = 0
    local function touch() touched = touched + 1 error('metamethod ran') end
    Pair = ffi.metatype(ffi.typeof('struct { int a, b; }'),
                        {__tostring = touch, __index = touch, __len = touch, __eq = touch, __concat = touch})
  )");
  struct Case {
    const char* code;
    const char* result;
  };
  const Case cases[] = {
      {"local a = native.new('int', 2, Pair(4, 5)) return a[0], a[1]", "4, 5"},
      {"local a = native.new('Ped', 2) a[1] = Pair(6, 7) return ffi.cast('int*', a:topointer())[1]", "6"},
      {"local a = native.new('int', 2, ffi.new('struct { int a, b; }[1]', {{8, 9}})) return a[1]", "9"},
      {"return select(2, pcall(native.new, 'int', 2, Pair))",
       "bad argument #3 to '?' (cdata of unknown size, 8 bytes needed)"},
      {"return select(2, pcall(native.new, 'int', 2, ffi.typeof('int[2]')))",
       "bad argument #3 to '?' (cdata of unknown size, 8 bytes needed)"},
      {"return select(2, pcall(native.new, 'int', 4, Pair(1, 2)))",
       "bad argument #3 to '?' (cdata too small (16 bytes needed, got 8))"},
  };
  for (const Case& c : cases) EXPECT_EQ(lua.Eval(c.code), c.result) << c.code;
  EXPECT_EQ(lua.Eval("return touched"), "0");
}

// Contained faults at the module's own entry points: a namespace's lookup
// given a self that is not its table of found natives, and natives' functions
// given anything at all in the place of the namespace.
TEST_F(ModuleNativeTest, LookupsAndNativeFunctionsTakeNoForeignSelf) {
  lua.Eval("lookup = debug.getmetatable(debug.getmetatable(NS).__index).__index");
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"lookup(5, 'NAME')", "bad argument #1 to 'lookup' (namespace expected, got number)"},
      {"lookup({}, 'NAME')", "bad argument #1 to 'lookup' (namespace expected, got table)"},
      {"lookup(NS, 'NAME')", "bad argument #1 to 'lookup' (namespace expected, got table)"},
      {"lookup(debug.getmetatable(NS2).__index, 'G')", "bad argument #1 to 'lookup' (namespace expected, got table)"},
      {"NS.NAME({io.stdout})", "insufficient arguments (1 expected, got 0)"},
      {"NS.NAME(NS2, io.stdout)", "bad argument #2 to 'NAME' (NativeObject expected, got userdata)"},
      {"NS.NAME(NS, io.stdout)", "bad argument #1 to 'NAME' (NativeObject expected, got userdata)"},
  };
  for (const Case& c : cases) {
    host::ClearCalls();
    EXPECT_EQ(ErrorOf(c.code), c.message) << c.code;
    EXPECT_TRUE(host::Calls().empty()) << c.code;
  }
  EXPECT_EQ(lua.Eval("return NS:NAME(1)"), "0") << "the proper self still works";
}

// The host takes a fixed number of slots per call; more is refused before
// the call starts instead of being cut off by the host.
TEST_F(ModuleNativeTest, CallsWithMoreSlotsThanTheHostTakesAreRefused) {
  AddNative("NS", "VAR", 0x406, "void", {"int", ""});
  auto varWith = [](int extra) {
    std::string code = "NS:VAR(0";
    for (int i = 1; i <= extra; ++i) code += ", " + std::to_string(i);
    return code + ")";
  };
  EXPECT_EQ(lua.Eval(varWith(63)), "");
  ASSERT_EQ(host::Calls().size(), 1u);
  EXPECT_EQ(host::Calls()[0].slots.size(), 64u);
  EXPECT_EQ(host::Calls()[0].slots.back(), 63u);
  for (const std::string& call : {varWith(64), varWith(200), "native.call('NS', 'VAR', " + varWith(64).substr(7)}) {
    host::ClearCalls();
    std::string message = ErrorOf(call);
    EXPECT_NE(message.find("too many arguments (the game takes at most 64, got "), std::string::npos) << message;
    EXPECT_TRUE(host::Calls().empty()) << call.substr(0, 20);
  }
  EXPECT_EQ(ErrorOf(varWith(200)), "too many arguments (the game takes at most 64, got 201)");
}

}  // namespace
