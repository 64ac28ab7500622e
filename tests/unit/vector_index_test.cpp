// Vector components through the Lua __index that LuaJIT compiles: the same
// values and errors as the C __index for owned, pointer and element vectors,
// compiled and interpreted, and no read of anything that is not an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/host.h"
#include "native_lua.h"
#include "luajit/lua_internals.h"
#include "natives/native_object.h"

namespace {

float kGameVector[6] = {7.5f, 0, -8.25f, 0, 9.0f, 0};

class VectorIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddNative("VI", "VEC", 0x401, "Vector3", {});
    AddNative("VI", "VECP", 0x402, "Vector3*", {});
    AddNative("VI", "NULLVEC", 0x403, "Vector3*", {});
  }
  void SetUp() override {
    host::ClearNatives();
    float result[6] = {1.5f, 0, 2.5f, 0, 3.5f, 0};
    std::uint64_t words[3];
    std::memcpy(words, result, sizeof words);
    host::SetNativeResult(0x401, {words[0], words[1], words[2]});
    host::SetNativeResult(0x402, {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(kGameVector))});
    host::SetNativeResult(0x403, {0});
    lua.Eval(R"(
      owned = VI:VEC()
      pointer = VI:VECP()
      element = native.new('Vector3', 2) element[1].y = 6 element = element[1]
    )");
  }

  // Reads expression (of v) in a loop long enough for LuaJIT to compile it,
  // with the compiler on or off; the last value read.
  std::string ReadInLoop(const char* vector, const char* expression, bool compiled) {
    std::string code = std::string(compiled ? "jit.on()" : "jit.off()") + " local v = " + vector +
                       " local r for i = 1, 300 do r = " + expression + " end jit.on() return r";
    return lua.Eval(code);
  }

  std::string IndexKind() {
    return lua.Eval("return debug.getinfo(debug.getmetatable(owned).__index, 'S').what");
  }

  NativeLua lua;
};

TEST_F(VectorIndexTest, ComponentsReadTheSameCompiledAndInterpreted) {
  struct Case {
    const char* vector;
    const char* expression;
    const char* value;
  };
  const Case cases[] = {
      {"owned", "v.x", "1.5"},       {"owned", "v.Y", "2.5"},         {"owned", "v.zed", "3.5"},
      {"owned", "v.xylophone", "1.5"}, {"owned", "v.w", "nil"},         {"owned", "v['']", "nil"},
      {"pointer", "v.x", "7.5"},     {"pointer", "v.y", "-8.25"},     {"pointer", "v.Z", "9"},
      {"element", "v.y", "6"},       {"element", "v.x", "0"},         {"owned", "v[0].z", "3.5"},
      {"owned", "type(v.topointer)", "function"},
      {"native.new('int', 1)", "v.x", "nil"},
  };
  for (bool compiled : {false, true}) {
    for (const Case& c : cases) {
      EXPECT_EQ(ReadInLoop(c.vector, c.expression, compiled), c.value)
          << c.vector << " " << c.expression << (compiled ? " compiled" : " interpreted");
    }
  }
  EXPECT_EQ(IndexKind(), "Lua") << "a read with the compiler on installs the Lua __index";
}

TEST_F(VectorIndexTest, WritesAndGameMemoryChangesAreSeenAtOnce) {
  EXPECT_EQ(lua.Eval("local s = 0 for i = 1, 300 do owned.x = i s = s + owned.x end return s"), "45150");
  kGameVector[0] = 1.25f;
  EXPECT_EQ(lua.Eval("local r for i = 1, 300 do r = pointer.x end return r"), "1.25");
  kGameVector[0] = 7.5f;
}

TEST_F(VectorIndexTest, ErrorsAreTheCFunctionsAfterTheLuaIndexIsInstalled) {
  lua.Eval("for i = 1, 300 do local _ = owned.x end");
  ASSERT_EQ(IndexKind(), "Lua");
  struct Case {
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"return VI:NULLVEC().x", "attempt to access a null Vector3 pointer"},
      {"return native.new('Vector3', 2)[2]", "bad argument #2 to '__index' (out of bounds)"},
      {"return owned[{}]", "bad argument #2 to '__index' (number expected, got table)"},
  };
  for (const Case& c : cases) {
    for (const char* loop : {"", "for i = 1, 300 do local _ = (function() %s end)() end"}) {
      std::string body = c.code;
      if (*loop != '\0') {
        body = loop;
        body.replace(body.find("%s"), 2, c.code);
      }
      std::string result = lua.Eval("local ok, e = pcall(function() " + body + " end) return e");
      EXPECT_NE(result.find(c.error), std::string::npos) << body << ": " << result;
      EXPECT_EQ(result.find("vector index"), std::string::npos) << "the error names the script, not the index: " << result;
    }
  }
}

// Userdata and other values handed to the __index itself, or given the
// metatable, are never read as objects: each gets the C function's type error.
TEST_F(VectorIndexTest, ValuesThatAreNoObjectsAreRefused) {
  lua.Eval("for i = 1, 300 do local _ = owned.x end");
  ASSERT_EQ(IndexKind(), "Lua");
  lua.Eval(R"(
    index = debug.getmetatable(owned).__index
    metatable = debug.getmetatable(owned)
    lookalike = newproxy(true)
    getmetatable(lookalike).__index = index
    getmetatable(lookalike).__metatable = getmetatable(owned)
    empty = newproxy()
    debug.setmetatable(empty, metatable)
    closed = io.tmpfile()
    closed:close()
    debug.setmetatable(closed, metatable)
  )");
  const char* uses[] = {
      "return index(lookalike, 'x')", "return lookalike.x",   "return empty.x",  "return index(empty, 'x')",
      "return index({}, 'x')",        "return index(1, 'x')", "return closed.x", "return index(io.stdout, 'x')",
      "return index(owned:topointer(), 'x')",
      // Light userdata given the metatable: a null one and one into an object.
      "debug.setmetatable(pointer:topointer(), metatable) return VI:NULLVEC():topointer().x",
      "debug.setmetatable(pointer:topointer(), metatable) return owned:topointer().x",
  };
  for (const char* use : uses) {
    for (const char* loop : {"%s", "for i = 1, 300 do (function() %s end)() end"}) {
      std::string body = loop;
      body.replace(body.find("%s"), 2, use);
      std::string result = lua.Eval("local ok, e = pcall(function() " + body + " end) return ok, e");
      EXPECT_NE(result.find("NativeObject expected, got"), std::string::npos) << body << ": " << result;
    }
  }
}

// Userdata that the FFI does not convert to their own payload, io files (to
// their FILE) and string buffers (to their text), given the metatable: the
// bytes before what they convert to are no object header, and in a buffer a
// script writes them. They get the C function's type error, through the
// metatable and through an __index the script kept.
TEST_F(VectorIndexTest, UserdataThatConvertToOtherMemoryAreNeverRead) {
  lua.Eval("for i = 1, 300 do local _ = owned.x end");
  ASSERT_EQ(IndexKind(), "Lua");
  // A forged object before a buffer's read position: the metatable's
  // address, a length and a header pointing at kForgedTarget.
  static float kForgedTarget[6] = {11, 0, 22, 0, 33, 0};
  lua_State* L = lua.State();
  lua_getglobal(L, "owned");
  lua_getmetatable(L, -1);
  const void* metatable = lua_topointer(L, -1);
  lua_pop(L, 2);
  UserdataLayout userdata = GetUserdataLayout();
  ObjectLayout object = GetObjectLayout();
  int prefix = -std::min(userdata.metatableOffset, userdata.lengthOffset);
  std::string forged(static_cast<std::size_t>(prefix + object.dataOffset + 8), '\0');
  auto put = [&forged](int at, const void* bytes, std::size_t size) { std::memcpy(&forged[at], bytes, size); };
  auto metatableWord = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(metatable));
  put(prefix + userdata.metatableOffset, &metatableWord, static_cast<std::size_t>(userdata.metatableBytes));
  std::uint32_t length = static_cast<std::uint32_t>(object.dataOffset + 24);
  put(prefix + userdata.lengthOffset, &length, sizeof length);
  std::int32_t type = static_cast<std::int32_t>(NativeType::Vector3);
  std::int32_t count = -1;
  unsigned char pointerFlag = 1;
  auto target = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(kForgedTarget));
  put(prefix + object.typeOffset, &type, sizeof type);
  put(prefix + object.pointerFlagOffset, &pointerFlag, 1);
  put(prefix + object.countOffset, &count, sizeof count);
  put(prefix + object.dataOffset, &target, sizeof target);
  lua_pushlstring(L, forged.data(), forged.size());
  lua_setglobal(L, "forged");
  lua_pushinteger(L, prefix);
  lua_setglobal(L, "prefix");
  lua.Eval(R"(
    index = debug.getmetatable(owned).__index
    metatable = debug.getmetatable(owned)
    file = io.tmpfile()
    debug.setmetatable(file, metatable)
    buffer = require('string.buffer').new()
    buffer:put(forged)
    buffer:skip(prefix)
    debug.setmetatable(buffer, metatable)
  )");
  const char* uses[] = {"return file.x", "return index(file, 'x')", "return buffer.x", "return index(buffer, 'x')"};
  for (const char* use : uses) {
    for (const char* loop : {"%s", "for i = 1, 300 do (function() %s end)() end"}) {
      std::string body = loop;
      body.replace(body.find("%s"), 2, use);
      std::string result = lua.Eval("local ok, e = pcall(function() " + body + " end) return ok, e");
      EXPECT_NE(result.find("NativeObject expected, got"), std::string::npos) << body << ": " << result;
    }
  }
  // Objects still read their components, and debug.setmetatable does what it did.
  EXPECT_EQ(lua.Eval("local r for i = 1, 300 do r = owned.y end return r"), "2.5");
  EXPECT_EQ(lua.Eval("local t = {} return debug.setmetatable(t, metatable), rawequal(debug.getmetatable(t), metatable)"),
            "true, true");
  EXPECT_EQ(lua.Eval("return select(2, pcall(debug.setmetatable, {}, 5))"),
            "bad argument #2 to '?' (nil or table expected)");
}

// Interpreted, the C __index is the faster: switching the compiler off puts
// it back, and the first read with the compiler on again the Lua one.
TEST_F(VectorIndexTest, SwitchingTheCompilerOffAndOnSwitchesTheIndex) {
  EXPECT_EQ(lua.Eval("local r for i = 1, 300 do r = owned.y end return r"), "2.5");
  EXPECT_EQ(IndexKind(), "Lua");
  EXPECT_EQ(lua.Eval("jit.off() local r for i = 1, 300 do r = owned.z end return r"), "3.5");
  EXPECT_EQ(IndexKind(), "C");
  EXPECT_EQ(lua.Eval("jit.on() local r for i = 1, 300 do r = pointer.z end return r"), "9");
  EXPECT_EQ(IndexKind(), "Lua");
  EXPECT_EQ(lua.Eval("local f = function() end jit.off(f) jit.off(true) return (jit.status())"), "true")
      << "the wrapped jit.off still takes functions, and true for its caller";
}

// A state that never reads a vector with the compiler on keeps the C
// __index and does not load the FFI for it.
TEST_F(VectorIndexTest, StatesThatReadNoVectorWithTheCompilerOnKeepTheCIndex) {
  EXPECT_EQ(lua.Eval("jit.off() local r for i = 1, 10 do r = owned.x end return r"), "1.5");
  EXPECT_EQ(IndexKind(), "C");
  EXPECT_EQ(lua.Eval("return package.loaded.ffi == nil"), "true");
}

}  // namespace
