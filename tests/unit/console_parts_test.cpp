// The console's parts on their own: the input line's editing over UTF-8,
// what the keyboard's keys type, the word that Tab completes, and the bounds
// on a value's text.
#include <gtest/gtest.h>

#include <algorithm>

#include <lua.hpp>

#include "console/completion.h"
#include "console/dead_keys.h"
#include "console/input_line.h"
#include "console/key_text.h"
#include "console/value_text.h"

namespace {

TEST(ConsoleInputLine, EditsWholeCharacters) {
  InputLine line;
  line.Insert("a\xC3\xA9");  // "aé"
  line.Insert("\xE2\x82\xAC");  // "€"
  line.Left();
  EXPECT_EQ(line.Cursor(), 3u);
  line.Backspace();
  EXPECT_EQ(line.Text(), "a\xE2\x82\xAC");
  line.Home();
  line.Delete();
  EXPECT_EQ(line.Text(), "\xE2\x82\xAC");
  line.Right();
  EXPECT_EQ(line.Cursor(), 3u);
  line.Right();
  line.Delete();
  EXPECT_EQ(line.Cursor(), 3u);
  line.Home();
  line.Backspace();
  line.Insert("x");
  line.End();
  line.Insert("y");
  EXPECT_EQ(line.Text(), "x\xE2\x82\xAC" "y");
}

// The key states the script thread sees follow the messages in order.
TEST(ConsoleKeyText, ShiftAndCapsLockGiveTheLayoutsCharacters) {
  KeyText keys;
  EXPECT_EQ(keys.Characters('A', 0), "a");
  EXPECT_EQ(keys.Characters(0xC0, 0), "`");
  keys.Track(0xA1, false);  // the right Shift
  EXPECT_TRUE(keys.IsShiftHeld());
  EXPECT_EQ(keys.Characters('A', 0), "A");
  EXPECT_EQ(keys.Characters('2', 0), "@");
  EXPECT_EQ(keys.Characters(0xC0, 0), "~");
  keys.Track(0xA1, true);
  keys.Track(0x14, false);  // Caps Lock on
  keys.Track(0x14, true);
  EXPECT_EQ(keys.Characters('A', 0), "A");
  EXPECT_EQ(keys.Characters('1', 0), "1");
  // Editing keys and Control with a letter type nothing.
  for (DWORD key : {0x08u, 0x09u, 0x0Du, 0x25u, 0x70u}) EXPECT_EQ(keys.Characters(key, 0), "") << key;
  keys.Track(0x11, false);
  EXPECT_EQ(keys.Characters('C', 0), "");
  keys.Reset();
  EXPECT_FALSE(keys.IsShiftHeld());
  EXPECT_EQ(keys.Characters('A', 0), "A");  // Caps Lock stays on
}

// A layout with AltGr and dead keys, as the Linux stand-in's German one has
// them (under Wine the layout cannot be switched).
class ConsoleGermanKeys : public ::testing::Test {
 protected:
  void SetUp() override { PlatformUseGermanKeyboard(TRUE); }
  void TearDown() override { PlatformUseGermanKeyboard(FALSE); }

  // The text of a key pressed and let go.
  std::string Press(DWORD key) {
    keys.Track(key, false);
    std::string text = keys.Characters(key, 0);
    keys.Track(key, true);
    return text;
  }

  KeyText keys;
};

TEST_F(ConsoleGermanKeys, AltGrAndDeadKeysMakeTheLayoutsCharacters) {
  EXPECT_EQ(Press('Y'), "z");
  // AltGr arrives as Control and the right Alt.
  keys.Track(0xA2, false);
  keys.Track(0xA5, false);
  EXPECT_EQ(keys.Characters('Q', 0), "@");
  EXPECT_EQ(keys.Characters('E', 0), "\xE2\x82\xAC");
  keys.Track(0xA5, true);
  keys.Track(0xA2, true);
  EXPECT_EQ(keys.Characters('Q', 0), "q");
  // ^ then e; the acute then E with Shift; ^ then a space; ^ then x; ^ twice.
  EXPECT_EQ(Press(0xDC), "");
  EXPECT_EQ(Press('E'), "\xC3\xAA");
  EXPECT_EQ(Press(0xDD), "");
  keys.Track(0x10, false);
  EXPECT_EQ(Press('E'), "\xC3\x89");
  keys.Track(0x10, true);
  EXPECT_EQ(Press(0xDC), "");
  EXPECT_EQ(Press(' '), "^");
  EXPECT_EQ(Press(0xDC), "");
  EXPECT_EQ(Press('X'), "^x");
  EXPECT_EQ(Press(0xDC), "");
  EXPECT_EQ(Press(0xDC), "^^");
  // An editing key drops a waiting accent.
  EXPECT_EQ(Press(0xDC), "");
  EXPECT_EQ(Press(0x08), "");
  EXPECT_EQ(Press('A'), "a");
}

TEST(ConsoleDeadKeys, ComposeAsWindowsDoes) {
  EXPECT_EQ(ComposeDeadKey(U'~', "n"), "\xC3\xB1");
  EXPECT_EQ(ComposeDeadKey(U'\u00A8', "U"), "\xC3\x9C");
  EXPECT_EQ(ComposeDeadKey(U'`', "b"), "`b");
  EXPECT_EQ(ComposeDeadKey(U'\u00B4', " "), "\xC2\xB4");
  EXPECT_EQ(ComposeDeadKey(U'^', "\xC3\xA9"), "^\xC3\xA9");
}

TEST(ConsoleKeyText, Utf16BecomesUtf8) {
  const WCHAR euro[] = {0x20AC};
  const WCHAR clef[] = {0xD834, 0xDD1E};
  const WCHAR lone[] = {0xD834, 'a'};
  EXPECT_EQ(Utf8FromUtf16(euro, 1), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8FromUtf16(clef, 2), "\xF0\x9D\x84\x9E");
  EXPECT_EQ(Utf8FromUtf16(lone, 2), "a");
}

TEST(ConsoleCompletion, FindsTheWordAndWhatItBelongsTo) {
  using Kind = CompletionQuery::Kind;
  struct Case {
    const char* text;
    Kind kind;
    std::vector<std::string> path;
    const char* prefix;
    std::size_t wordStart;
  };
  const Case cases[] = {
      {"pri", Kind::kLuaName, {}, "pri", 0},
      {"x = string.fo", Kind::kLuaName, {"string"}, "fo", 11},
      {"a.b:c", Kind::kLuaName, {"a", "b"}, "c", 4},
      {"PLAYER.", Kind::kLuaName, {"PLAYER"}, "", 7},
      {"f(t.", Kind::kLuaName, {"t"}, "", 4},
      {":us", Kind::kCommand, {}, ":us", 0},
      {":use  ta", Kind::kScriptName, {}, "ta", 6},
      {"1.5", Kind::kNothing, {}, "", 0},
      {"a..b", Kind::kLuaName, {}, "b", 3},
      {"x:", Kind::kLuaName, {"x"}, "", 2},
  };
  for (const Case& c : cases) {
    CompletionQuery query = ParseCompletionQuery(c.text);
    EXPECT_EQ(query.kind, c.kind) << c.text;
    if (c.kind == Kind::kNothing) continue;
    EXPECT_EQ(query.path, c.path) << c.text;
    EXPECT_EQ(query.prefix, c.prefix) << c.text;
    EXPECT_EQ(query.wordStart, c.wordStart) << c.text;
  }
  std::vector<std::string> names = {"format", "find", "format", "fill"};
  SortCandidates(names);
  EXPECT_EQ(names, (std::vector<std::string>{"fill", "find", "format"}));
  EXPECT_EQ(CommonPrefix(names), "f");
  EXPECT_EQ(CommonPrefix({"GET_A", "GET_AB"}), "GET_A");
  // Names that part inside a character share only the characters before it.
  const std::pair<std::vector<std::string>, std::string> utf8Cases[] = {
      {{"caf\xC3\xA9", "caf\xC3\xA8"}, "caf"},                   // é, è
      {{"\xE2\x82\xAC" "1", "\xE2\x82\xAC" "2"}, "\xE2\x82\xAC"},     // €1, €2
      {{"x\xE2\x82\xAC", "x\xE2\x82\xB9"}, "x"},                  // x€, x₹
      {{"caf\xC3\xA9", "caf\xC3\xA9s"}, "caf\xC3\xA9"},
  };
  for (const auto& [candidates, common] : utf8Cases) EXPECT_EQ(CommonPrefix(candidates), common) << common;
}

class ConsoleValueText : public ::testing::Test {
 protected:
  void SetUp() override { L = luaL_newstate(); luaL_openlibs(L); }
  void TearDown() override { lua_close(L); }

  ValueText Show(const char* code) {
    ValueText text;
    EXPECT_EQ(luaL_dostring(L, code), 0) << lua_tostring(L, -1);
    AppendValues(L, 1, text);
    lua_settop(L, 0);
    return text;
  }

  lua_State* L = nullptr;
};

TEST_F(ConsoleValueText, NestedTablesStopAtTheirDepth) {
  ValueText text = Show("return {a = {b = {c = {d = 1}}, e = {}}}");
  const std::vector<std::string>& lines = text.lines;
  // Field order is the table's; the shape is fixed.
  ASSERT_EQ(text.lines.size(), 8u);
  EXPECT_EQ(text.lines.front(), "{");
  EXPECT_EQ(text.lines.back(), "}");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "      c = {...}"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "    e = {}"), lines.end());
}

TEST_F(ConsoleValueText, AHugeTableShowsItsFirstFieldsAndCountsTheRest) {
  luaL_dostring(L, "big = {} for i = 1, 10000 do big[i] = i end");
  ValueText text = Show("return big");
  ASSERT_EQ(text.lines.size(), ValueText::kFieldsPerTable + 3);
  EXPECT_EQ(text.lines[1], "  [1] = 1");
  EXPECT_EQ(text.lines[text.lines.size() - 2], "  ... 9950 more");
  EXPECT_FALSE(text.cut);
}

TEST_F(ConsoleValueText, OutputIsCutAtItsLineBound) {
  ValueText text = Show("local t = {} for i = 1, 50 do t[i] = {1, 2, 3, 4, 5, 6, 7, 8} end return t");
  EXPECT_TRUE(text.cut);
  EXPECT_EQ(text.lines.size(), ValueText::kMaxLines);
}

TEST_F(ConsoleValueText, ScalarsAndOwnTexts) {
  ValueText text = Show(
      "return 'a\"b\\n\\1', 0.5, true, setmetatable({}, {__tostring = function() return 'T' end}),"
      " newproxy(true)");
  ASSERT_EQ(text.lines.size(), 5u);
  EXPECT_EQ(text.lines[0], "\"a\\\"b\\n\\1\"");
  EXPECT_EQ(text.lines[1], "0.5");
  EXPECT_EQ(text.lines[2], "true");
  // A table is shown by its fields, whatever its __tostring says.
  EXPECT_EQ(text.lines[3], "{}");
  EXPECT_EQ(text.lines[4].compare(0, 10, "userdata: "), 0) << text.lines[4];
}

}  // namespace
