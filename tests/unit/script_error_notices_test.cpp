// The notices of scripts disabled by an error: their text, their pace per
// script, and what LuaScript notes.
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "runtime/script_error_notices.h"
#include "script_fixture.h"

namespace {

// Runs each test with no notices pending and the clock standing at 1000 ms. Notices and tick count
// are reached through free functions and outlive a test, so both are put back around it; otherwise
// a script noted in one test could still be inside its interval in the next. A test moves the
// clock, notes errors, and reads what is pending with TakeScriptErrorNotices, which also empties
// it.
class ScriptErrorNotices : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ResetScriptErrorNotices();
    PlatformSetTickCount(1000);
  }
  void TearDown() override {
    PlatformUseSystemTickCount();
    ResetScriptErrorNotices();
    ScriptTest::TearDown();
  }
};

TEST(ScriptErrorNoticeText, NamesTheFileAndKeepsTheFirstLineShort) {
  const std::string path = "./Tarvik/Scripts/bad.lua";
  struct Case {
    std::string message;
    std::string text;
  };
  // In the 200-character row the text ends exactly at the limit: "bad.lua: " takes 9 characters
  // and "..." takes 3, which leaves kScriptErrorNoticeLength - 12 for the message.
  const Case cases[] = {
      {path + ":3: attempt to index a nil value", "bad.lua: 3: attempt to index a nil value"},
      // The interpreter shortens a long path to its end after "...".
      {"...ipts/bad.lua:12: boom", "bad.lua: 12: boom"},
      // Raised elsewhere: that place stays.
      {"./Tarvik/Libs/util.lua:5: boom", "bad.lua: ./Tarvik/Libs/util.lua:5: boom"},
      {"...s/other.lua:5: boom", "bad.lua: ...s/other.lua:5: boom"},
      {"script ran longer than 5000 ms", "bad.lua: script ran longer than 5000 ms"},
      {path + ":1: first\nstack traceback:\n\tmore", "bad.lua: 1: first"},
      {"windows line\r\nsecond", "bad.lua: windows line"},
      {"a\ttab and a \x1b escape", "bad.lua: a\\ttab and a \\x1b escape"},
      {std::string(200, 'x'), "bad.lua: " + std::string(kScriptErrorNoticeLength - 12, 'x') + "..."},
      {"", "bad.lua: "},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptErrorNoticeText(path, c.message), c.text) << c.message;
  EXPECT_EQ(ScriptErrorNoticeText(".\\Tarvik\\Scripts\\bad.lua", ".\\Tarvik\\Scripts\\bad.lua:3: x"), "bad.lua: 3: x");
}

TEST_F(ScriptErrorNotices, AtMostOnePerScriptInTenSeconds) {
  NoteScriptError("a.lua", "first");
  NoteScriptError("b.lua", "other script");
  // The last millisecond inside the interval: the note is dropped, not queued. It does not restart
  // the wait either, since one millisecond later a.lua is accepted again, counted from its notice
  // at 1000.
  PlatformSetTickCount(1000 + kScriptErrorNoticeIntervalMs - 1);
  NoteScriptError("a.lua", "too soon");
  EXPECT_EQ(TakeScriptErrorNotices(), (std::vector<std::string>{"a.lua: first", "b.lua: other script"}));
  EXPECT_TRUE(TakeScriptErrorNotices().empty()) << "taken notices are gone";
  PlatformSetTickCount(1000 + kScriptErrorNoticeIntervalMs);
  NoteScriptError("a.lua", "again");
  EXPECT_EQ(TakeScriptErrorNotices(), std::vector<std::string>{"a.lua: again"});
}

TEST_F(ScriptErrorNotices, PaceHoldsAcrossTheTickCountsWrap) {
  PlatformSetTickCount(0xFFFFFF00u);
  NoteScriptError("a.lua", "before the wrap");
  // In unsigned 32-bit arithmetic 0x100 - 0xFFFFFF00 is 0x200, or 512 ms, well inside the
  // interval. Comparing the two readings directly would see time run backwards.
  PlatformSetTickCount(0x100u);
  NoteScriptError("a.lua", "512 ms later");
  EXPECT_EQ(TakeScriptErrorNotices(), std::vector<std::string>{"a.lua: before the wrap"});
}

// Every way a script is disabled by an error reaches the screen.
TEST_F(ScriptErrorNotices, EveryFailureThatDisablesAScriptIsNoted) {
  struct Case {
    const char* code;
    const char* notice;  // after "<name>: "
  };
  const Case cases[] = {
      {"return {", "1: unexpected symbol near '<eof>'"},
      {"return 42", "does not return the table"},
      {"local t = nil\nreturn { OnLoad = function() return t.x end }", "2: attempt to index upvalue 't' (a nil value)"},
      {"return { OnLoad = function() error({}) end }", "(error object is a table value)"},
  };
  int k = 0;
  for (const Case& c : cases) {
    // The clock stands still here, so each case needs a name of its own; under a shared name the
    // pace would drop the later notices.
    std::string name = "case" + std::to_string(k++) + ".lua";
    auto script = Make(c.code, name);
    EXPECT_FALSE(script->Load()) << c.code;
    EXPECT_EQ(TakeScriptErrorNotices(), std::vector<std::string>{name + ": " + c.notice}) << c.code;
  }
  // Level 0 keeps Lua from putting the file and line before the message, so the notice has no line
  // number.
  auto script = Make("return { OnTick = function() error('tick failed', 0) end }", "ticking.lua");
  ASSERT_TRUE(script->Load());
  EXPECT_TRUE(TakeScriptErrorNotices().empty()) << "a script that loads is not noted";
  script->OnTick();
  EXPECT_EQ(TakeScriptErrorNotices(), std::vector<std::string>{"ticking.lua: tick failed"});
}

}  // namespace
