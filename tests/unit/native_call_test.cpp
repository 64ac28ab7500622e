// Argument slots and results of native calls: what reaches the host for each
// declared type and Lua value, what comes back, and the errors for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "native_lua.h"

namespace {

using Slots = std::vector<std::uint64_t>;

constexpr std::uint64_t kFloat1_5 = 0x3fc00000;
constexpr std::uint64_t kFloat2 = 0x40000000;
constexpr std::uint64_t kFloat3 = 0x40400000;
constexpr std::uint64_t kFloat4 = 0x40800000;

class NativeCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddNative("T", "INT", 0x101, "void", {"int"});
    AddNative("T", "HASH", 0x102, "void", {"Hash"});
    AddNative("T", "FLOAT", 0x103, "void", {"float"});
    AddNative("T", "BOOL", 0x104, "void", {"BOOL"});
    AddNative("T", "ANY", 0x105, "void", {"Any"});
    AddNative("T", "STR", 0x106, "void", {"const char*"});
    AddNative("T", "ANYP", 0x107, "void", {"Any*"});
    AddNative("T", "FLOATP", 0x108, "void", {"float*"});
    AddNative("T", "ENT", 0x109, "void", {"Entity"});
    AddNative("T", "ENTP", 0x10a, "void", {"Entity*"});
    AddNative("T", "PED", 0x10b, "void", {"Ped"});
    AddNative("T", "VEC4", 0x10c, "void", {"float", "float", "float", "float"});
    AddNative("T", "VECN", 0x10d, "void", {"float", "float", "float", "int"});
    AddNative("T", "VAR", 0x10e, "void", {"int", ""});
    AddNative("T", "TWO", 0x10f, "void", {"int", "int"});
    AddNative("T", "VECP", 0x110, "void", {"Vector3*"});
    AddNative("T", "PEDN", 0x111, "void", {"Ped", "float", "int"});

    AddNative("R", "INT", 0x201, "int", {});
    AddNative("R", "FLOAT", 0x202, "float", {});
    AddNative("R", "BOOL", 0x203, "BOOL", {});
    AddNative("R", "CHAR", 0x204, "char", {});
    AddNative("R", "VEC", 0x205, "Vector3", {});
    AddNative("R", "PED", 0x206, "Ped", {});
    AddNative("R", "VEHICLE", 0x207, "Vehicle", {});
    AddNative("R", "STR", 0x208, "const char*", {});
    AddNative("R", "VOID", 0x209, "void", {});
    AddNative("R", "VOIDP", 0x20a, "void*", {});
    AddNative("R", "HASH", 0x20b, "Hash", {});
    AddNative("R", "ENTITY", 0x20c, "Entity", {});
    AddNative("R", "INTP", 0x20d, "int*", {});
  }

  void SetUp() override {
    host::ClearNatives();
    host::ClearCalls();
  }

  // Plans the common calls of the T natives, or takes them away, so that
  // every call goes the general way.
  static void UseCommonCalls(bool use) {
    for (auto& entry : NativeDB.namespaces["T"]) {
      PlanCommonCalls(entry.second);
      if (use) continue;
      entry.second.numberSlots = -1;
      entry.second.handleCallSlots = -1;
    }
  }

  // Runs the call and returns the slots of the one native call it made.
  Slots SlotsOf(const std::string& code) {
    host::ClearCalls();
    std::string result = lua.Eval(code);
    EXPECT_EQ(result.rfind("error", 0), std::string::npos) << code << ": " << result;
    auto calls = CallSlots();
    EXPECT_EQ(calls.size(), 1u) << code;
    return calls.empty() ? Slots{} : calls.back();
  }

  NativeLua lua;
};

struct SlotCase {
  const char* code;
  Slots slots;
};

TEST_F(NativeCallTest, ValuesBecomeZeroedSlotsWithTheValueAtTheLowEnd) {
  const SlotCase cases[] = {
      {"T:INT(5)", {5}},
      {"T:INT(1.9)", {1}},
      {"T:INT(-1.9)", {0xFFFFFFFF}},
      {"T:INT(-1)", {0xFFFFFFFF}},
      {"T:INT(-2147483648)", {0x80000000}},
      {"T:INT(2^32 + 7)", {7}},
      {"T:INT(-(2^32) - 1)", {0xFFFFFFFF}},
      {"T:INT(2^70)", {0}},
      {"T:INT(2^60 + 5 * 2^12)", {20480}},
      {"T:INT(-(2^62) - 2^20)", {0xFFF00000}},
      {"T:INT(-(2^63))", {0}},
      {"T:INT(2^63 + 2^40)", {0}},
      {"T:INT(2^53 + 2)", {2}},
      {"T:INT(0/0)", {0}},
      {"T:INT(math.huge)", {0}},
      {"T:HASH(4294967295)", {0xFFFFFFFF}},
      {"T:HASH(-1)", {0xFFFFFFFF}},
      {"T:FLOAT(1.5)", {kFloat1_5}},
      {"T:FLOAT(-0.0)", {0x80000000}},
      {"T:FLOAT(1e300)", {0x7f800000}},
      {"T:FLOAT(-1e300)", {0xff800000}},
      {"T:FLOAT(3)", {kFloat3}},
      {"T:BOOL(true)", {1}},
      {"T:BOOL(false)", {0}},
      {"T:STR(nil)", {0}},
      {"T:ANYP(nil)", {0}},
      {"T:FLOATP(nil)", {0}},
      {"T:ENTP(nil)", {0}},
      {"native.call('T', 'INT', 9)", {9}},
      // Extra arguments of a native that is not variadic are ignored.
      {"T:INT(1, 2, 3)", {1}},
      // Dot syntax passes the namespace's place to nobody: the first argument is dropped.
      {"T.TWO(1, 2, 3)", {2, 3}},
  };
  // Numbers for natives that take numbers only go the short way; without it,
  // the general way must fill the very same slots.
  for (bool shortWay : {true, false}) {
    UseCommonCalls(shortWay);
    for (const SlotCase& c : cases) EXPECT_EQ(SlotsOf(c.code), c.slots) << c.code << (shortWay ? "" : ", general way");
  }
  UseCommonCalls(true);
}

// Floats round to nearest as the hardware does: numbers above the largest
// float but nearer to it than halfway to the next power of two give the
// largest float, not an infinity; from halfway on they give one.
TEST_F(NativeCallTest, NumbersJustAboveTheLargestFloatRoundToIt) {
  struct FloatCase {
    const char* number;
    std::uint64_t bits;
  };
  const FloatCase cases[] = {
      {"3.4028235e38", 0x7f7fffff},
      {"-3.4028235e38", 0xff7fffff},
      {"3.4028234663852886e38", 0x7f7fffff},  // the largest float itself
      {"2^128 - 2^103 - 2^75", 0x7f7fffff},   // the last double below halfway
      {"-(2^128 - 2^103 - 2^75)", 0xff7fffff},
      {"2^128 - 2^103", 0x7f800000},          // halfway: to even, the infinity
      {"-(2^128 - 2^103)", 0xff800000},
      {"2^128", 0x7f800000},
      {"3.5e38", 0x7f800000},
  };
  const char* calls[] = {"T:FLOAT(%s)", "native.call('T', 'FLOAT', %s)", "T:VAR(1, %s + 0.5)"};
  for (bool shortWay : {true, false}) {
    UseCommonCalls(shortWay);
    for (const FloatCase& c : cases) {
      for (const char* call : calls) {
        char code[128];
        std::snprintf(code, sizeof code, call, c.number);
        Slots slots = SlotsOf(code);
        ASSERT_FALSE(slots.empty()) << code;
        EXPECT_EQ(slots.back(), c.bits) << code << (shortWay ? "" : ", general way");
      }
    }
  }
  UseCommonCalls(true);
  // Vector components are floats too.
  EXPECT_EQ(lua.Eval("local v = native.vector() v.x = 3.4028235e38 return v.x == 2^128 - 2^104"), "true");
}

TEST_F(NativeCallTest, VectorsSpreadOverThreeFloatParameters) {
  const SlotCase cases[] = {
      {"T:VEC4(1.5, 2, 3, 4)", {kFloat1_5, kFloat2, kFloat3, kFloat4}},
      {"T:VEC4(native.vector(1.5, 2, 3), 4)", {kFloat1_5, kFloat2, kFloat3, kFloat4}},
      // After one number the vector fills parameters 1 to 3.
      {"T:VEC4(4, native.vector(1.5, 2, 3))", {kFloat4, kFloat1_5, kFloat2, kFloat3}},
      {"T:VECN(1.5, 2, 3, 4)", {kFloat1_5, kFloat2, kFloat3, 4}},
      {"T:VECN(native.vector(1.5, 2, 3), 4)", {kFloat1_5, kFloat2, kFloat3, 4}},
  };
  for (const SlotCase& c : cases) EXPECT_EQ(SlotsOf(c.code), c.slots) << c.code;

  EXPECT_EQ(lua.Eval("return select(2, pcall(T.VECN, T, native.vector(1, 2, 3)))"),
            "insufficient arguments (4 expected, got 3)");
  EXPECT_EQ(lua.Eval("return select(2, pcall(T.TWO, T, 1))"), "insufficient arguments (2 expected, got 1)");
  EXPECT_EQ(lua.Eval("return select(2, pcall(T.VEC4, T, native.vector(1, 2, 3), native.vector(1, 2, 3)))"),
            "bad argument #2 to 'VEC4' (float expected, got userdata)")
      << "a second vector finds only one float parameter left";
}

TEST_F(NativeCallTest, WrongKindsAreTypeErrorsNamingTheDeclaredType) {
  struct ErrorCase {
    const char* name;
    const char* args;
    const char* expected;  // the type error's parenthesised text
  };
  const ErrorCase cases[] = {
      {"BOOL", "1", "(BOOL expected, got number)"},
      {"INT", "true", "(int expected, got boolean)"},
      {"ANY", "1", "(Any expected, got number)"},
      {"FLOATP", "1", "(float* expected, got number)"},
      {"INT", "nil", "(int expected, got nil)"},
      {"INT", "'5'", "(int expected, got string)"},
      {"STR", "5", "(char* expected, got number)"},
      {"ANYP", "'x'", "(Any* expected, got string)"},
      {"INT", "{}", "(int expected, got table)"},
      {"INT", "print", "(int expected, got function)"},
      {"INT", "coroutine.create(print)", "(int expected, got thread)"},
      {"ENT", "native.new('int', 1):topointer()", "(Entity expected, got userdata)"},
      {"PED", "native.new('Vehicle', 1)", "(Ped expected, got userdata)"},
      {"INT", "native.vector(1, 2, 3)", "(int expected, got userdata)"},
      {"ENT", "io.stdout", "(NativeObject expected, got userdata)"},
  };
  for (const ErrorCase& c : cases) {
    // Positions are stack positions: the first native argument is argument 3.
    std::string call = std::string("return select(2, pcall(native.call, 'T', '") + c.name + "', " + c.args + "))";
    host::ClearCalls();
    EXPECT_EQ(lua.Eval(call), std::string("bad argument #3 to '?' ") + c.expected) << c.name << " " << c.args;
    EXPECT_TRUE(host::Calls().empty()) << "an argument error makes no host call: " << c.name;
    // With the method syntax the script's arguments count from 1, and the
    // native is named even in a tail call.
    for (const char* form : {"T:%s(%s) end", "return T:%s(%s) end"}) {
      char code[256];
      std::snprintf(code, sizeof code, form, c.name, c.args);
      std::string viaProxy = lua.Eval(std::string("return select(2, pcall(function() ") + code + "))");
      EXPECT_NE(viaProxy.find(std::string("bad argument #1 to '") + c.name + "' " + c.expected), std::string::npos)
          << viaProxy;
    }
  }
  EXPECT_EQ(lua.Eval("return select(2, pcall(native.call, 'T', 'TWO', 1, false))"),
            "bad argument #4 to '?' (int expected, got boolean)");
  const char* numbered[][2] = {
      {"T:TWO(1, false)", "bad argument #2 to 'TWO' (int expected, got boolean)"},
      {"return T:TWO(1, false)", "bad argument #2 to 'TWO' (int expected, got boolean)"},
      // The dot syntax drops the first argument, which still counts as the script's #1.
      {"T.TWO(0, 1, false)", "bad argument #3 to 'TWO' (int expected, got boolean)"},
      {"T:VAR(1, 2, {})", "bad argument #3 to 'VAR' (Unknown expected, got table)"},
      // Natives that take handles and numbers: any argument the short way
      // does not take is the general way's error.
      {"T:PEDN(R:PED(), true, 1)", "bad argument #2 to 'PEDN' (float expected, got boolean)"},
      {"T:PEDN(R:VEHICLE(), 1, 1)", "bad argument #1 to 'PEDN' (Ped expected, got userdata)"},
      {"T:PEDN(R:PED(), 1)", "insufficient arguments (3 expected, got 2)"},
  };
  for (const auto& c : numbered) {
    std::string message = lua.Eval(std::string("return select(2, pcall(function() ") + c[0] + " end))");
    EXPECT_NE(message.find(c[1]), std::string::npos) << c[0] << ": " << message;
  }
}

TEST_F(NativeCallTest, ObjectsPassTheirValueOrTheirAddress) {
  host::SetNativeResult(0x206, {42});
  lua.Eval("ped = R:PED(); ents = native.new('Entity', 3); ents[1] = ped; element = ents[1]; host42 = R:PED()");
  EXPECT_EQ(lua.Eval("return rawequal(ped, host42)"), "true");

  host::SetNativeResult(0x20c, {0xDEADBEEF00000007});
  lua.Eval("entity = R:ENTITY()");
  // Handles for natives that take handles and numbers go a short way of
  // their own; the general way must fill the very same slots.
  for (bool shortWay : {true, false}) {
    UseCommonCalls(shortWay);
    const char* way = shortWay ? "" : ", general way";
    EXPECT_EQ(SlotsOf("T:ENT(ped)"), Slots{42}) << "a Ped stands for an Entity" << way;
    EXPECT_EQ(SlotsOf("T:ENT(element)"), Slots{42}) << "an element passes the element's value" << way;
    EXPECT_EQ(SlotsOf("T:PED(entity)"), Slots{7}) << "an Entity stands for a Ped" << way;
    EXPECT_EQ(SlotsOf("T:PEDN(ped, 1.5, 2^32 + 3)"), (Slots{42, kFloat1_5, 3})) << way;
    // A value parameter given a whole buffer gets its first eight bytes.
    EXPECT_EQ(SlotsOf("T:ENT(ents)"), Slots{42ull << 32}) << way;
  }
  UseCommonCalls(true);

  auto address = [&](const char* expression) {
    return static_cast<std::uint64_t>(std::stoull(lua.Eval(std::string("return string.format('%d', tonumber(ffi.cast('uintptr_t', ") + expression + ")))")));
  };
  lua.Eval("ffi = require('ffi')");
  std::uint64_t buffer = address("ents:topointer()");
  EXPECT_EQ(SlotsOf("T:ENTP(ents)"), Slots{buffer}) << "a buffer passes its storage's address";
  EXPECT_EQ(SlotsOf("T:ENTP(element)"), Slots{buffer + 4}) << "an element passes its own address";
  EXPECT_EQ(SlotsOf("native.call('T', 'VAR', 1, ents)"), (Slots{1, buffer}));

  lua.Eval("cdata = ffi.new('int[4]')");
  std::uint64_t payload = address("cdata");
  EXPECT_EQ(SlotsOf("T:ANYP(cdata)"), Slots{payload});
  EXPECT_EQ(lua.Eval("return select(2, pcall(native.call, 'T', 'INT', cdata))"),
            "bad argument #3 to '?' (int expected, got cdata)");
}

TEST_F(NativeCallTest, StringsPassTheirCharacters) {
  std::string seen;
  host::SetNativeHandler(0x106, [&](const std::uint64_t* slots, int count, std::uint64_t*) {
    ASSERT_EQ(count, 1);
    seen = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slots[0]));
  });
  lua.Eval("T:STR('hello ' .. 'world')");
  EXPECT_EQ(seen, "hello world");
}

TEST_F(NativeCallTest, ExtraArgumentsOfAVariadicNative) {
  lua.Eval("ffi = require('ffi'); cdata = ffi.new('int[1]'); v = native.vector(1, 2, 3)");
  Slots slots = SlotsOf("T:VAR(3, 'text', true, nil, 5, -1, 4294967295, 1.5, 2^40, v, cdata)");
  ASSERT_EQ(slots.size(), 11u);
  EXPECT_EQ(slots[0], 3u);
  EXPECT_NE(slots[1], 0u) << "a string passes its address";
  EXPECT_EQ(slots[2], 1u);
  EXPECT_EQ(slots[3], 0u);
  EXPECT_EQ(slots[4], 5u) << "an integral number that fits 32 bits is an integer";
  EXPECT_EQ(slots[5], 0xFFFFFFFFu);
  EXPECT_EQ(slots[6], 0xFFFFFFFFu);
  EXPECT_EQ(slots[7], kFloat1_5) << "a fraction is a float";
  EXPECT_EQ(slots[8], 0x53800000u) << "an integer beyond 32 bits is a float";
  EXPECT_NE(slots[9], 0u) << "an object passes its address";
  EXPECT_NE(slots[10], 0u);
  EXPECT_EQ(lua.Eval("return select(2, pcall(native.call, 'T', 'VAR', 1, {}))"),
            "bad argument #4 to '?' (Unknown expected, got table)");
}

TEST_F(NativeCallTest, ResultsByDeclaredType) {
  struct ResultCase {
    std::uint64_t hash;
    std::vector<std::uint64_t> words;
    const char* code;
    const char* value;
  };
  auto floatWord = [](float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return static_cast<std::uint64_t>(bits);
  };
  const ResultCase cases[] = {
      {0x201, {0xFFFFFFFFFFFFFFFF}, "return R:INT()", "-1"},
      // The game writes only the low half of a 32-bit result.
      {0x201, {0xFFFFFFFF}, "return R:INT()", "-1"},
      {0x201, {0xDEADBEEF80000000}, "return R:INT()", "-2147483648"},
      {0x201, {0xDEADBEEF00000007}, "return R:INT()", "7"},
      {0x20b, {0xDEADBEEFFFFFFFFF}, "return R:HASH()", "4294967295"},
      {0x206, {0xDEADBEEF0000002A}, "return R:PED()", "Ped: 42"},
      {0x206, {0xDEADBEEFFFFFFFFE}, "return R:PED()", "Ped: -2"},
      {0x20b, {0x12345678}, "return R:HASH()", "305419896"},
      {0x202, {floatWord(2.5f) | 0xFFFFFFFF00000000}, "return R:FLOAT()", "2.5"},
      // A NaN with every bit set would read as a tagged value, were it kept as it came.
      {0x202, {0xFFFFFFFF}, "local x = R:FLOAT() return type(x), x ~= x", "number, true"},
      {0x203, {0x100000000}, "return R:BOOL()", "false"},
      {0x203, {2}, "return R:BOOL()", "true"},
      {0x204, {0x4241}, "return R:CHAR()", "A"},
      {0x205, {floatWord(1), floatWord(2), floatWord(-3)}, "local v = R:VEC() return v.x, v.y, v.z", "1, 2, -3"},
      {0x206, {42}, "return R:PED()", "Ped: 42"},
      {0x209, {5}, "return select('#', R:VOID())", "0"},
      {0x20a, {5}, "return select('#', R:VOIDP())", "0"},
      {0x208, {0x1000}, "return R:STR()", "char*: 0x00001000"},
  };
  for (const ResultCase& c : cases) {
    host::SetNativeResult(c.hash, c.words);
    EXPECT_EQ(lua.Eval(c.code), c.value) << c.code;
  }
}

TEST_F(NativeCallTest, HandleResultsAreSharedWhileInUse) {
  host::SetNativeResult(0x206, {42});
  host::SetNativeResult(0x207, {42});
  EXPECT_EQ(lua.Eval("local a, b = R:PED(), R:PED() return rawequal(a, b)"), "true");
  EXPECT_EQ(lua.Eval("local p, v = R:PED(), R:VEHICLE() return rawequal(p, v), p == v"), "false, false");
  // A pointer result is a new object each time.
  EXPECT_EQ(lua.Eval("return rawequal(R:STR(), R:STR())"), "false");
  // A collected handle object is made afresh and cached again.
  EXPECT_EQ(lua.Eval(R"(
    local first = tostring(R:PED())
    collectgarbage(); collectgarbage()
    local again = R:PED()
    return first, rawequal(again, R:PED())
  )"), "Ped: 42, true");

  NativeLua other;
  lua.Eval("kept = R:PED()");
  other.Eval("kept = R:PED()");
  EXPECT_EQ(lua.Eval("return rawequal(kept, R:PED())"), "true");
  EXPECT_EQ(other.Eval("return rawequal(kept, R:PED())"), "true");

  // -1 is a handle like any other (natives return it for "none"): one object,
  // whatever the game left in the upper half.
  host::SetNativeResult(0x206, {0xFFFFFFFFFFFFFFFF});
  EXPECT_EQ(lua.Eval("local a = R:PED() return a, rawequal(a, R:PED())"), "Ped: -1, true");

  // The game writes only a handle's 32 bits; the rest of the slot differs
  // from call to call, and one handle is still one object.
  auto lowHalf = [](std::uint32_t value) {
    return [value](const std::uint64_t*, int, std::uint64_t* result) { std::memcpy(result, &value, sizeof value); };
  };
  host::SetNativeHandler(0x206, lowHalf(42));
  host::SetNativeHandler(0x20c, lowHalf(42));
  EXPECT_EQ(lua.Eval("local a = R:PED() return a, rawequal(a, R:PED()), rawequal(a, R:PED()), a == R:ENTITY()"),
            "Ped: 42, true, true, true");
  host::SetNativeHandler(0x206, lowHalf(0xFFFFFFFF));
  EXPECT_EQ(lua.Eval("local a = R:PED() return a, rawequal(a, R:PED()), a == R:PED()"), "Ped: -1, true, true");
  host::SetNativeHandler(0x201, lowHalf(0xFFFFFFFF));
  host::SetNativeHandler(0x20b, lowHalf(0xFFFFFFFF));
  EXPECT_EQ(lua.Eval("return R:INT(), R:INT(), R:HASH()"), "-1, -1, 4294967295");
}

// A vector result is read from the host before its object is made: making
// it may run a collection step, whose finalizers may call natives that
// overwrite the host's result area.
TEST_F(NativeCallTest, VectorResultsSurviveFinalizersThatCallNatives) {
  auto floatWord = [](float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return static_cast<std::uint64_t>(bits);
  };
  host::SetNativeResult(0x205, {floatWord(1), floatWord(2), floatWord(-3)});
  host::SetNativeResult(0x201, {0, 0, 0, 0});
  lua.Eval("debug.getmetatable(native.vector()).__gc = function() R:INT() end");
  for (const char* call : {"R:VEC()", "native.call('R', 'VEC')"}) {
    std::string loop = std::string("local wrong = 0 for i = 1, 20000 do local v = ") + call +
                       " if v.x ~= 1 or v.y ~= 2 or v.z ~= -3 then wrong = wrong + 1 end end return wrong";
    EXPECT_EQ(lua.Eval(loop), "0") << call;
  }
  std::vector<std::uint64_t> hashes = CallHashes();
  EXPECT_GT(std::count(hashes.begin(), hashes.end(), 0x201u), 1000) << "the finalizers ran and called a native";
}

TEST_F(NativeCallTest, PointerResultsReachGameMemory) {
  static std::int32_t memory[2000] = {};
  memory[1000] = 77;
  host::SetNativeResult(0x20d, {reinterpret_cast<std::uintptr_t>(memory)});
  EXPECT_EQ(lua.Eval("local p = R:INTP() p[3] = 9 return p[1000], p.count"), "77, nil");
  EXPECT_EQ(memory[3], 9);
  std::string negative = lua.Eval("return select(2, pcall(function() return R:INTP()[-1] end))");
  EXPECT_NE(negative.find("bad argument #2 to '__index' (out of bounds)"), std::string::npos) << negative;
}

}  // namespace
