// A script's saved data as JSON: the text each kind of value becomes, exact
// numbers and bytes through a round trip, texts that do not read back, and
// the data file's name for script names a file name cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "runtime/saved_data.h"
#include "runtime/saved_values.h"
#include "runtime/script_values.h"

namespace {

// Takes Lua values to saved JSON text and back, and checks both directions against exact
// expectations. Save evaluates an expression, packs the result with PackValues and turns the bytes
// into text; Load goes the other way through ReadSavedText and UnpackValues. Both work on the
// fixture's one Lua state, which is opened afresh for each test, so values left on its stack
// matter only inside that test. The checks of damaged texts and file names work on plain strings
// alone.
class SavedValues : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override { lua_close(L); }

  // The value of the Lua expression, as the saved text.
  SavedText Save(const std::string& expression, std::size_t limit = kMaxSavedDataBytes) {
    // luaL_dostring leaves the chunk's results on the stack, so the added "return" puts the
    // expression's value at index -1 for the packing.
    std::string chunk = "return " + expression;
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    std::string packed;
    PackFailure failure;
    EXPECT_TRUE(PackValues(L, -1, -1, 0, packed, failure)) << failure.what;
    // Drops the original value, so that what Load leaves on the stack later can only have come
    // from the text.
    lua_settop(L, 0);
    return MakeSavedText(packed, limit);
  }

  // Reads the text back and leaves its value on the stack.
  void Load(const std::string& text) {
    std::string packed, problem;
    // The ASSERT macros need a function that returns nothing, hence the void helper. A failure
    // here ends Load only: the calling test runs on without a value on the stack.
    ASSERT_TRUE(ReadSavedText(text, packed, problem)) << problem << "\n" << text;
    ASSERT_EQ(UnpackValues(L, packed.data(), packed.size(), 0, 0), 1);
  }

  lua_State* L = nullptr;
};

// A table whose keys are 1..n becomes a list whatever order it was filled in, one with plain
// string keys an object, and one with other keys a "$pairs" list. A table that itself uses
// "$pairs" or "$bytes" as a key also takes the pairs form; as a plain object it would read back as
// the marker. -2^63 still fits a signed 64-bit integer and is written in digits, 2^63 is one past
// the end and gets an exponent.
TEST_F(SavedValues, EachKindHasItsForm) {
  // Escapes pass through two readers: C++ turns \\255\\1 into \255\1, which Lua then reads as the
  // two bytes ff 01.
  struct Case {
    const char* expression;
    const char* text;
  } cases[] = {
      {"nil", "null"},
      {"true", "true"},
      {"-12", "-12"},
      {"0.1", "0.1"},
      {"-0.0", "-0.0"},
      {"2^63", "9.223372036854776e+18"},
      {"-2^63", "-9223372036854775808"},
      {"'say \"hi\"\\n\\0'", "\"say \\\"hi\\\"\\n\\u0000\""},
      {"'\\255\\1'", "{\"$bytes\":\"ff01\"}"},
      {"{}", "{}"},
      {"{'a', 'b'}", "[\"a\",\"b\"]"},
      {"{[2] = 'b', [1] = 'a'}", "[\"a\",\"b\"]"},
      {"{x = 1}", "{\"x\":1}"},
      {"{[2] = 'b'}", "{\"$pairs\":[[2,\"b\"]]}"},
      {"{[true] = 0}", "{\"$pairs\":[[true,0]]}"},
      {"{['$pairs'] = 1}", "{\"$pairs\":[[\"$pairs\",1]]}"},
      {"{['$bytes'] = 1}", "{\"$pairs\":[[\"$bytes\",1]]}"},
      {"{['\\255'] = 1}", "{\"$pairs\":[[{\"$bytes\":\"ff\"},1]]}"},
  };
  for (const Case& c : cases) {
    SavedText saved = Save(c.expression);
    EXPECT_EQ(saved.outcome, SavedTextOutcome::kMade) << c.expression;
    EXPECT_EQ(saved.text, c.text) << c.expression;
  }
}

TEST_F(SavedValues, NumbersAndBytesComeBackExact) {
  // The edges of a double: 5e-324 is the smallest one above zero, 1.7976931348623157e308 the
  // largest finite one, 4503599627370495.5 (2^52 - 0.5) the largest with a fraction, and 2^53 + 2
  // the next one after 2^53.
  const char* numbers[] = {"0.1", "1/3", "-0.0", "2^53", "2^53 + 2", "-2^63", "2^63", "2^64", "1e308",
                           "5e-324", "-123456789012345678", "4503599627370495.5", "1.7976931348623157e308"};
  for (const char* expression : numbers) {
    std::string chunk = std::string("return ") + expression;
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0);
    double wanted = lua_tonumber(L, -1);
    lua_settop(L, 0);
    SavedText saved = Save(expression);
    Load(saved.text);
    double got = lua_tonumber(L, -1);
    lua_settop(L, 0);
    // Compares the bits, because == holds between 0.0 and -0.0 and would let a lost sign pass.
    EXPECT_EQ(std::memcmp(&got, &wanted, sizeof got), 0) << expression << " came back as " << got << " from "
                                                          << saved.text;
  }
  // Every byte, and sequences that look like UTF-8 but are not well formed.
  const char* strings[] = {"(function() local t = {} for i = 0, 255 do t[#t + 1] = string.char(i) end "
                           "return table.concat(t) end)()",
                           "'\\237\\160\\128'", "'\\192\\175'", "'\\244\\144\\128\\128'", "'\\226\\130'",
                           "'caf\\195\\169 \\240\\159\\144\\142'"};
  // In hex the short strings are ED A0 80 (a surrogate), C0 AF (an overlong "/"), F4 90 80 80
  // (past U+10FFFF) and E2 82 (cut short). The last string is well formed, with sequences of two
  // and four bytes.
  for (const char* expression : strings) {
    std::string chunk = std::string("return ") + expression;
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0);
    std::size_t size = 0;
    const char* bytes = lua_tolstring(L, -1, &size);
    // Copied with its length, since the first string contains a zero byte, and before the stack is
    // cleared, since Lua may free the string once nothing refers to it.
    std::string wanted(bytes, size);
    lua_settop(L, 0);
    SavedText saved = Save(expression);
    Load(saved.text);
    bytes = lua_tolstring(L, -1, &size);
    EXPECT_EQ(std::string(bytes, size), wanted) << expression << " from " << saved.text;
    lua_settop(L, 0);
  }
}

TEST_F(SavedValues, NonFiniteNumbersAndTheLimitAreRefused) {
  // The refusal has to reach every position: the value itself, an entry two tables down and a key.
  for (const char* expression : {"1/0", "-1/0", "0/0", "{ a = { 1, 2, 1/0 } }", "{ [1/0] = 1 }"}) {
    EXPECT_EQ(Save(expression).outcome, SavedTextOutcome::kNotFinite) << expression;
  }
  // 98 letters and two quotes make exactly 100 bytes, so a text as long as the limit is still
  // accepted.
  SavedText within = Save("string.rep('x', 98)", 100);
  EXPECT_EQ(within.outcome, SavedTextOutcome::kMade);
  EXPECT_EQ(within.size, 100u);
  // 1000 letters, two quotes and two brackets make 1004. The size counts the whole text even
  // though the text kept stays within the limit.
  SavedText over = Save("{ string.rep('x', 1000) }", 100);
  EXPECT_EQ(over.outcome, SavedTextOutcome::kTooLarge);
  EXPECT_EQ(over.size, 1004u);
  EXPECT_LE(over.text.size(), 100u);
}

TEST_F(SavedValues, EditsThatStillReadAsValues) {
  // Whitespace, nulls for missing entries, upper-case hex, keys in any order.
  Load("  [1, null, {\"b\": null, \"c\": {\"$bytes\": \"FF\"}}]\n");
  ASSERT_TRUE(lua_istable(L, -1));
  lua_rawgeti(L, -1, 2);
  EXPECT_TRUE(lua_isnil(L, -1));
  // The nil just pushed takes a slot too, so the list is now at -2. The null entry also keeps its
  // place: the object is still number 3.
  lua_rawgeti(L, -2, 3);
  lua_getfield(L, -1, "b");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_getfield(L, -2, "c");
  EXPECT_STREQ(lua_tostring(L, -1), "\xff");
}

TEST_F(SavedValues, DamagedTextsSayWhy) {
  std::string deep(20, '[');
  deep += std::string(20, ']');
  // Two different limits: 20 brackets are refused for the depth of tables, 60 are refused with a
  // position, at the 50th bracket.
  std::string tooDeep = std::string(60, '[') + std::string(60, ']');
  struct Case {
    std::string text;
    const char* problem;
  } cases[] = {
      {"", "parse error at line 1, column 1"},
      {"{\"a\": 1,", "parse error"},
      {"{\"a\": 1} x", "parse error"},
      {"[1e400]", "number overflow"},
      {"{\"$bytes\": \"f\"}", "a \"$bytes\" string that is not hex"},
      {"{\"$bytes\": \"zz\"}", "a \"$bytes\" string that is not hex"},
      {"{\"$bytes\": 12}", "a \"$bytes\" string that is not hex"},
      {"{\"$pairs\": {}}", "a \"$pairs\" that is not a list"},
      {"{\"$pairs\": [[1]]}", "a \"$pairs\" entry that is not a [key, value] pair"},
      {"{\"$pairs\": [[null, 1]]}", "a \"$pairs\" key that is null"},
      {deep, "tables nested deeper than 16 levels"},
      {tooDeep, "nested too deep at line 1, column 50"},
      {"\"\xff\"", "parse error"},
  };
  for (const Case& c : cases) {
    std::string packed, problem;
    EXPECT_FALSE(ReadSavedText(c.text, packed, problem)) << c.text;
    // Looks for a part of the message only, so most rows can leave out the position or the
    // parser's own details.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
  }
  // Sixteen levels are what a save can hold.
  std::string packed, problem;
  EXPECT_TRUE(ReadSavedText(std::string(16, '[') + std::string(16, ']'), packed, problem)) << problem;
}

// A character the file name cannot hold becomes % and its two hex digits. The % itself must be
// escaped too, or "a%3A.lua" and "a:.lua" would share a file. Windows reserves device names such
// as con and COM1 even with an extension, so their first letter is escaped (c is 63, C is 43);
// "console" only begins like one and stays. Bytes of UTF-8 letters stay as they are.
TEST(SavedDataFileName, EveryScriptGetsAFileOfItsOwn) {
  struct Case {
    const char* script;
    const char* file;
  } cases[] = {
      {"keep.lua", "keep.lua.json"},
      {"a:b?.lua", "a%3Ab%3F.lua.json"},
      {"100%.lua", "100%25.lua.json"},
      {"100%25.lua", "100%2525.lua.json"},
      {"x<y>|\"*\\.lua", "x%3Cy%3E%7C%22%2A%5C.lua.json"},
      {"tab\there.lua", "tab%09here.lua.json"},
      {"con.lua", "%63on.lua.json"},
      {"COM1.lua", "%43OM1.lua.json"},
      {"console.lua", "console.lua.json"},
      {"caf\xc3\xa9.lua", "caf\xc3\xa9.lua.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(SavedDataFileName(c.script), c.file) << c.script;
}

}  // namespace
