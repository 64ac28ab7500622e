// NativeObject values: element access and bounds, vector components,
// printing, comparison, vector arithmetic, element objects and their parents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "native_lua.h"
#include "natives/native_state.h"

namespace {

class NativeObjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddNative("O", "PED", 0x301, "Ped", {});
    AddNative("O", "ENTITY", 0x302, "Entity", {});
    AddNative("O", "VEHICLE", 0x303, "Vehicle", {});
    AddNative("O", "STR", 0x304, "const char*", {});
  }
  void SetUp() override {
    host::ClearNatives();
    host::SetNativeResult(0x301, {42});
    host::SetNativeResult(0x302, {42});
    host::SetNativeResult(0x303, {42});
    host::SetNativeResult(0x304, {0xABC0});
  }

  // The message of the error the code raises, without its position prefix.
  std::string ErrorOf(const std::string& code) {
    std::string message = lua.Eval("local ok, e = pcall(function() " + code + " end) return ok, e");
    if (message.rfind("false, ", 0) != 0) return "no error: " + message;
    message = message.substr(7);
    size_t bad = message.find("bad argument");
    if (bad != std::string::npos) return message.substr(bad);
    size_t colon = message.find("]:");
    if (colon != std::string::npos) message = message.substr(message.find(": ", colon) + 2);
    return message;
  }

  NativeLua lua;
};

TEST_F(NativeObjectTest, Printing) {
  std::string array = lua.Eval("return native.new('int', 10)");
  EXPECT_EQ(array.rfind("int[10]: 0x", 0), 0u) << array;
  EXPECT_EQ(lua.Eval("local a = native.new('int', 10) return tostring(a) == 'int[10]: ' .. string.format('%p', a:topointer())"),
            "true");
  EXPECT_EQ(lua.Eval("return O:PED()"), "Ped: 42");
  EXPECT_EQ(lua.Eval("return O:STR()"), "char*: 0x0000abc0");
  EXPECT_EQ(lua.Eval("return native.vector(1, 2, 3)"), "Vector3: 1.000, 2.000, 3.000");
  EXPECT_EQ(lua.Eval("return native.vector(-0.0005, 1e10, 2.5)"), "Vector3: -0.001, 10000000000.000, 2.500");
  EXPECT_EQ(lua.Eval("local a = native.new('int', 1) a[0] = -7 return a"), "int: -7");
  EXPECT_EQ(lua.Eval("return native.vector()"), "Vector3: 0.000, 0.000, 0.000");
}

TEST_F(NativeObjectTest, ElementsByType) {
  EXPECT_EQ(lua.Eval("local a = native.new('int', 4) a[0] = 1.9 a[3] = -2 return a[0], a[1], a[3]"), "1, 0, -2");
  EXPECT_EQ(lua.Eval("local a = native.new('Hash', 1) a[0] = 4294967295 return a[0]"), "-1");
  EXPECT_EQ(lua.Eval("local a = native.new('BOOL', 2) return a[0], a[1]"), "false, false");
  EXPECT_EQ(lua.Eval("local a = native.new('char', 3, require('ffi').new('char[3]', 'hi')) return a[0], a[1], #a[2]"),
            "h, i, 1");
  // Any elements are 32-bit integers four bytes apart: neighbours do not overlap.
  EXPECT_EQ(lua.Eval("local a = native.new('Any', 3) a[0] = 1 a[1] = 2 a[2] = -3 return a[0], a[1], a[2]"), "1, 2, -3");
  EXPECT_EQ(lua.Eval("local a = native.new('float', 2, require('ffi').new('float[2]', 1.5, -2)) return a[0], a[1]"),
            "1.5, -2");
  EXPECT_EQ(ErrorOf("local a = native.new('float', 2) a[0] = 1.5"),
            "bad argument #3 to '__newindex' (float or cdata expected, got number)");
  EXPECT_EQ(ErrorOf("local a = native.new('BOOL', 2) a[0] = true"),
            "bad argument #3 to '__newindex' (BOOL or cdata expected, got boolean)");
  EXPECT_EQ(ErrorOf("local a = native.new('int', 2) a.x = 1"), "bad argument #2 to '__newindex' (number expected, got string)");
  EXPECT_EQ(lua.Eval("local a = native.new('int', 2) return a.x, a.topointer ~= nil"), "nil, true");
  EXPECT_EQ(lua.Eval("local f = native.new('float', 1) f[0] = require('ffi').new('float[1]', 0.25) return f[0]"), "0.25");
  EXPECT_EQ(ErrorOf("local v = native.new('Vector3', 1) v[0] = require('ffi').new('float[2]')"),
            "bad argument #3 to '__newindex' (cdata too small (24 bytes needed, got 8))");
}

TEST_F(NativeObjectTest, BoundsOfArraysAndPointers) {
  const char* outOfBounds[] = {
      "local a = native.new('int', 4) return a[4]",
      "local a = native.new('int', 4) return a[-1]",
      "local a = native.new('int', 4) a[4] = 1",
      "local a = native.new('int', 4) return a[2^32]",
      "local a = native.new('Ped', 1) return a[1]",
  };
  for (const char* code : outOfBounds) EXPECT_NE(ErrorOf(code).find("(out of bounds)"), std::string::npos) << code;
  EXPECT_EQ(ErrorOf("local a = native.new('int', 4) return a[{}]"), "bad argument #2 to '__index' (number expected, got table)");
  // A pointer of unknown extent accepts any non-negative index (the memory is the game's).
  static std::int32_t memory[1001] = {};
  memory[1000] = 5;
  host::SetNativeResult(0x304, {reinterpret_cast<std::uintptr_t>(memory)});
  AddNative("O", "INTP", 0x305, "int*", {});
  host::SetNativeResult(0x305, {reinterpret_cast<std::uintptr_t>(memory)});
  EXPECT_EQ(lua.Eval("return O:INTP()[1000]"), "5");
}

TEST_F(NativeObjectTest, VectorComponents) {
  EXPECT_EQ(lua.Eval("local v = native.vector(1, 2, 3) return v.x, v.X, v.xylophone, v.Y, v.z, v.w"),
            "1, 1, 1, 2, 3, nil");
  EXPECT_EQ(lua.Eval("local v = native.vector(1, 2, 3) v.w = 9 v.Zed = 0.5 v.y = 1e300 return v"),
            "Vector3: 1.000, inf, 0.500");
  EXPECT_EQ(ErrorOf("local v = native.vector() v.x = 'a'"), "bad argument #3 to '__newindex' (number expected, got string)");
  // Elements of a vector array are vector element objects.
  EXPECT_EQ(lua.Eval("local a = native.new('Vector3', 2) a[1].y = 4 return a[1], a[0].y"), "Vector3: 0.000, 4.000, 0.000, 0");
}

TEST_F(NativeObjectTest, ElementObjectsAreSharedAndKeepTheirParentAlive) {
  EXPECT_EQ(lua.Eval("local a = native.new('Entity', 3) return rawequal(a[2], a[2]), tostring(a[2]):sub(1, 9)"),
            "true, Entity*: ");
  EXPECT_EQ(lua.Eval(R"(
    local a = native.new('Entity', 3)
    a[2] = O:PED()
    local b = native.new('Entity', 1)
    b[0] = a[2]
    local c = native.new('Ped', 1)
    c[0] = b[0]
    return a[2] == O:PED(), b[0] == O:ENTITY(), b[0] == O:VEHICLE(), c[0] == O:VEHICLE()
  )"), "true, true, true, false");
  EXPECT_EQ(lua.Eval(R"(
    local a = native.new('Ped', 2)
    a[1] = O:PED()
    kept = a[1]
    a = nil
    for i = 1, 3 do collectgarbage() end
    local filler = {}
    for i = 1, 1000 do filler[i] = native.new('int', 8) end
    return kept == O:PED(), tostring(native.new('int', 1)) ~= nil
  )"), "true, true");
  EXPECT_EQ(ErrorOf("local a = native.new('Ped', 1) a[0] = O:VEHICLE()"),
            "bad argument #3 to '__newindex' (Ped expected, got Vehicle)");
  EXPECT_EQ(ErrorOf("local a = native.new('Ped', 1) a[0] = io.stdout"),
            "bad argument #3 to '__newindex' (Ped or cdata expected, got userdata)");
  // A void array's elements all sit at its start and hold nothing.
  EXPECT_EQ(lua.Eval("local a = native.new('void', 3) local e = a[2] a[1] = e return rawequal(e, a[2]), e == a[0]"),
            "true, true");
}

// An element object keeps its parent through its environment: one the
// script replaced, emptied or filled with another object no longer proves
// that the parent lives, and every use of the element is refused instead of
// reaching memory that may have been freed and reused.
TEST_F(NativeObjectTest, ElementsRefuseAReplacedEnvironment) {
  AddNative("O", "TAKE_VEC", 0x314, "void", {"Vector3*"});
  const char* replacements[] = {
      "debug.setfenv(e, {})",
      "debug.getfenv(e)[1] = nil",
      "debug.setfenv(e, {native.new('Vector3', 2)})",
      "debug.setfenv(e, {native.new('Vector3', 2)[1]})",
      "debug.setfenv(e, {nil, nil, e})",
  };
  const char* uses[] = {
      "return e.x",
      "e.y = 5",
      "e[0] = native.vector()",
      "return e[0]",
      "return tostring(e)",
      "return e * 2",
      "return -e",
      "return e == native.vector()",
      "return e:topointer()",
      "O:TAKE_VEC(e)",
      "local s = 0 for i = 1, 300 do s = s + e.x end return s",
  };
  for (const char* replace : replacements) {
    for (const char* use : uses) {
      std::string code = std::string("local b = native.new('Vector3', 2) e = b[1] ") + replace +
                         " b = nil collectgarbage() collectgarbage() "
                         "local filler = {} for i = 1, 200 do filler[i] = native.new('Vector3', 2) end " +
                         use;
      host::ClearCalls();
      EXPECT_EQ(ErrorOf(code), "the object's environment was replaced") << code;
      EXPECT_TRUE(host::Calls().empty()) << code;
    }
  }
  // An element of an element holds the buffer itself, so that it outlives
  // both the buffer and the element it was taken from.
  EXPECT_EQ(lua.Eval(R"(
    local b = native.new('Vector3', 2)
    local e = b[1]
    inner = e[0]
    inner.y = 4
    debug.setfenv(e, {})
    b, e = nil, nil
    collectgarbage() collectgarbage()
    local filler = {} for i = 1, 200 do filler[i] = native.new('Vector3', 2) end
    inner.z = 6
    return inner.y, inner.z
  )"), "4, 6");
}

// A buffer's environment holds its element cache; one the script replaced
// with a table whose cache entry is no table is refused.
TEST_F(NativeObjectTest, BuffersRefuseAReplacedEnvironment) {
  const char* replacements[] = {
      "debug.setfenv(b, {nil, 5})",
      "debug.setfenv(b, {nil, 'cache'})",
      "debug.getfenv(b)[2] = true",
  };
  for (const char* replace : replacements) {
    std::string code = std::string("local b = native.new('Ped', 2) local _ = b[0] ") + replace + " return b[1]";
    EXPECT_EQ(ErrorOf(code), "the object's environment was replaced") << code;
  }
  // An environment emptied by the script is the plugin's again at the next element.
  EXPECT_EQ(lua.Eval("local b = native.new('Ped', 2) local _ = b[0] debug.setfenv(b, {}) "
                     "return rawequal(b[1], b[1]), tostring(b[1]):sub(1, 5)"),
            "true, Ped*:");
}

TEST_F(NativeObjectTest, Comparison) {
  EXPECT_EQ(lua.Eval("return O:PED() == O:ENTITY(), O:PED() == O:VEHICLE(), O:PED() == 42"), "true, false, false");
  EXPECT_EQ(lua.Eval("return native.vector(1, 2, 3) == native.vector(1, 2, 3), native.vector(1, 2, 3) == native.vector(1, 2, 4)"),
            "true, false");
  // Arrays compare their first elements.
  EXPECT_EQ(lua.Eval("local a, b = native.new('int', 2), native.new('int', 3) b[2] = 5 return a == b"), "true");
  EXPECT_EQ(lua.Eval("local a, b = native.new('Any', 2), native.new('Any', 2) b[0] = 5 return a == b"), "false");
  EXPECT_EQ(lua.Eval("return getmetatable(native.vector()), getmetatable(O:PED())"),
            "none of your business, none of your business");
}

TEST_F(NativeObjectTest, VectorArithmetic) {
  EXPECT_EQ(lua.Eval("local v = native.vector(1, -2, 3) return v * 2, -v, v * native.vector(2, 3, 0.5)"),
            "Vector3: 2.000, -4.000, 6.000, Vector3: -1.000, 2.000, -3.000, Vector3: 2.000, -6.000, 1.500");
  EXPECT_EQ(lua.Eval("local v = native.vector(1, 2, 3) local w = v * 1 return rawequal(v, w), v == w"), "false, true");
  // Negation flips the sign bit, so zero becomes negative zero.
  EXPECT_EQ(lua.Eval("local n = -native.vector() return 1 / n.x"), "-inf");
  EXPECT_EQ(ErrorOf("return 2 * native.vector()"), "bad argument #1 to '__mul' (NativeObject expected, got number)");
  EXPECT_EQ(ErrorOf("return native.vector() * {}"), "bad argument #2 to '__mul' (NativeObject or number expected, got table)");
  EXPECT_EQ(ErrorOf("return native.vector() * native.vector():topointer()"),
            "bad argument #2 to '__mul' (NativeObject or number expected, got userdata)");
  EXPECT_EQ(ErrorOf("return native.vector() * native.new('int', 1)"), "bad argument #2 to '__mul' (Vector3 expected, got int)");
  EXPECT_EQ(ErrorOf("return native.new('int', 1) * 2"), "attempt to perform arithmetic on a int value");
  EXPECT_EQ(ErrorOf("return -O:PED()"), "attempt to perform arithmetic on a Ped value");
}

TEST_F(NativeObjectTest, HandleObjectsAreCachedByTypeAndHandle) {
  AddNative("O", "PEDOF", 0x306, "Ped", {"int"});
  AddNative("O", "VEHICLEOF", 0x307, "Vehicle", {"int"});
  auto echo = [](const std::uint64_t* slots, int, std::uint64_t* result) { result[0] = slots[0]; };
  host::SetNativeHandler(0x306, echo);
  host::SetNativeHandler(0x307, echo);
  EXPECT_EQ(lua.Eval("local a, b = O:PEDOF(42), O:PEDOF(43) return a, b, rawequal(a, b)"), "Ped: 42, Ped: 43, false");
  EXPECT_EQ(lua.Eval("local p, v = O:PEDOF(42), O:VEHICLEOF(42) return rawequal(p, v), p == v"), "false, false");
  // Handles beyond 31 bits are keys of their own, not confused with their type's bits.
  EXPECT_EQ(lua.Eval("local a, b = O:PEDOF(-2), O:PEDOF(2^31) return a, b, rawequal(a, b), rawequal(a, O:PEDOF(-2))"),
            "Ped: -2, Ped: -2147483648, false, true");
  // Once collected, a handle gets a fresh object, which is then shared again.
  EXPECT_EQ(lua.Eval(R"(
    kept = O:PEDOF(42)
    local text = tostring(kept)
    kept = nil
    collectgarbage() collectgarbage()
    local again = O:PEDOF(42)
    return text, again, rawequal(again, O:PEDOF(42)), rawequal(again, O:PEDOF(43))
  )"), "Ped: 42, Ped: 42, true, false");
}

TEST_F(NativeObjectTest, DataAddressAsLightUserdata) {
  EXPECT_EQ(lua.Eval("local a = native.new('int', 2) return type(a:topointer()), a:topointer() == a:topointer()"),
            "userdata, true");
  EXPECT_EQ(lua.Eval("return O:STR():topointer()"), "userdata: 0x0000abc0");
}

}  // namespace

namespace {

// A native that returns no pointer gives a pointer object holding 0: reading or
// writing through it is an error in the script, not a crash of the game.
TEST_F(NativeObjectTest, NullPointersAreRefusedNotFollowed) {
  AddNative("O", "NULL_STR", 0x305, "const char*", {});
  AddNative("O", "NULL_VEC", 0x306, "Vector3*", {});
  AddNative("O", "TAKES_CHAR", 0x307, "void", {"char"});
  AddNative("O", "TAKES_FLOATS", 0x308, "void", {"float", "float", "float"});
  AddNative("O", "TAKES_CHARS", 0x309, "void", {"char*"});
  struct Case {
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"return O:NULL_STR()[0]", "attempt to access a null char pointer"},
      {"local p = O:NULL_STR() p[0] = native.new('char', 1)", "attempt to access a null char pointer"},
      {"return O:NULL_VEC()[0]", "attempt to access a null Vector3 pointer"},
      {"local a = native.new('char', 1) a[0] = O:NULL_STR()", "attempt to access a null char pointer"},
      {"O:TAKES_CHAR(O:NULL_STR())", "attempt to access a null char pointer"},
      {"O:TAKES_FLOATS(O:NULL_VEC())", "attempt to access a null Vector3 pointer"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
  EXPECT_EQ(lua.Eval("return O:NULL_STR() == O:NULL_STR(), O:NULL_STR() == O:STR(), tostring(O:NULL_STR())"),
            "true, false, char*: NULL");
  host::ClearCalls();
  EXPECT_EQ(lua.Eval("O:TAKES_CHARS(O:NULL_STR()) return 1"), "1") << "a null pointer may still be passed on";
  EXPECT_EQ(CallSlots().back(), std::vector<std::uint64_t>{0});
}

}  // namespace

namespace {

// A handle object's storage can be written in many ways; afterwards the
// handle it held gets an object that holds it, which is then shared again.
TEST_F(NativeObjectTest, HandleIdentityAfterEveryWayOfWritingIntoAHandle) {
  AddNative("O", "PED_OF", 0x310, "Ped", {"int"});
  AddNative("O", "WRITE_PED", 0x311, "void", {"Ped*"});
  host::SetNativeHandler(0x310, [](const std::uint64_t* slots, int, std::uint64_t* result) {
    std::memcpy(result, slots, 4);  // only the handle's 32 bits, as the game writes them
  });
  host::SetNativeHandler(0x311, [](const std::uint64_t* slots, int, std::uint64_t*) {
    std::int32_t seven = 7;
    std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(slots[0])), &seven, sizeof seven);
  });
  host::SetPool(host::Pool::Peds, {7});
  lua.Eval("ffi = require('ffi')");
  struct Case {
    const char* way;
    const char* write;  // writes 7 into the object p, which holds handle 42
  };
  const Case cases[] = {
      {"element from cdata", "p[0] = ffi.new('int[1]', 7)"},
      {"element from another handle", "p[0] = O:PED_OF(7)"},
      {"through its element object", "p[0][0] = O:PED_OF(7)"},
      {"a native writing through a pointer parameter", "O:WRITE_PED(p)"},
      {"ffi through its address", "ffi.cast('int*', p:topointer())[0] = 7"},
      {"a pool enumeration", "native.allpeds(p)"},
  };
  for (const Case& c : cases) {
    std::string code = std::string("p = O:PED_OF(42) ") + c.write + R"(
      local q = O:PED_OF(42)
      return p, q, rawequal(p, q), rawequal(q, O:PED_OF(42)), rawequal(p, O:PED_OF(7)))";
    EXPECT_EQ(lua.Eval(code), "Ped: 7, Ped: 42, false, true, false") << c.way;
  }
  host::SetPool(host::Pool::Peds, {});
}

// A userdata given the object metatable by other means is not read as an
// object at any entry point: each is the type error that any other userdata
// gets there, and nothing reaches the host.
TEST_F(NativeObjectTest, UserdataThatIsNoObjectIsRefusedEverywhere) {
  AddNative("O", "TAKE_PED", 0x312, "void", {"Ped"});
  AddNative("O", "TAKE_ANY", 0x313, "void", {"int", ""});
  lua.Eval(R"(
    local metatable = debug.getmetatable(native.vector())
    empty = newproxy()
    debug.setmetatable(empty, metatable)
    file = io.tmpfile()
    debug.setmetatable(file, metatable)
  )");
  const char* uses[] = {
      "return tostring(%s)",
      "return %s[0]",
      "return %s.x",
      "%s[0] = 1",
      "return %s * 2",
      "return -%s",
      "return %s:topointer()",
      "native.new('Ped', 1)[0] = %s",
      "return native.vector() * %s",
      "O:TAKE_PED(%s)",
      "O:TAKE_ANY(1, %s)",
      "native.allpeds(%s)",
  };
  for (const char* fake : {"empty", "file"}) {
    for (const char* use : uses) {
      char code[128];
      std::snprintf(code, sizeof code, use, fake);
      host::ClearCalls();
      std::string message = ErrorOf(code);
      EXPECT_NE(message.find(" expected, got userdata)"), std::string::npos) << code << ": " << message;
      EXPECT_TRUE(host::Calls().empty()) << code;
    }
    EXPECT_EQ(lua.Eval(std::string("return native.vector() == ") + fake), "false");
  }
}

}  // namespace
