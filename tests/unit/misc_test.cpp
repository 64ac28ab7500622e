// The module misc: key queries from Lua, versions and the VK_ globals.
#include <gtest/gtest.h>

#include "core/key_states.h"
#include "host/host.h"
#include "libs/key_names.h"
#include "libs/misc.h"
#include "script_fixture.h"

namespace {

// Tests of the misc module as a script sees it: a chunk runs in a fresh script, and what it
// printed or the error it raised comes back from the log as lines to compare. Key states, the tick
// count and the host's game version live outside the script, so a test sets them through host-side
// calls before running a chunk, and they carry over from one chunk to the next within a test.
class MiscTest : public ScriptTest {
 protected:
  // Key states outlive a script, so they are cleared here, and the clock is pinned to keep key
  // queries independent of real time.
  void SetUp() override {
    ScriptTest::SetUp();
    for (DWORD key = 0; key < kKeyStateCount; ++key) ResetKeyState(key);
    PlatformSetTickCount(1000000);
  }
  void TearDown() override {
    PlatformUseSystemTickCount();
    host::SetGameVersion(10);
    ScriptTest::TearDown();
  }

  // Runs the chunk; the lines it printed, or the error logged.
  std::vector<std::string> Run(const std::string& code) {
    log_.Clear();
    // The newline keeps a trailing Lua comment in the code from swallowing the return.
    auto script = Make(code + "\nreturn {}");
    script->Load();
    std::vector<std::string> lines = log_.Messages(el::Level::Info);
    // Only a last line containing " loaded" is dropped, so a chunk's final print must not contain
    // that text. Errors follow the printed lines, whatever order they were logged in.
    if (!lines.empty() && lines.back().find(" loaded") != std::string::npos) lines.pop_back();
    for (const std::string& error : log_.Messages(el::Level::Error)) lines.push_back("ERROR " + error);
    return lines;
  }
};

// 2^32 + 65 wraps to 65 and 65.7 loses its fraction, while -1 becomes 0xFFFFFFFF, which reads as
// not down.
TEST_F(MiscTest, KeyQueriesTakeTheLow32BitsOfTheCode) {
  OnKeyboardMessage(65, 1, 0, FALSE, FALSE, FALSE, FALSE);
  EXPECT_EQ(Run("print(misc.iskeydown(65), misc.iskeydown('65'), misc.iskeydown(2^32 + 65), misc.iskeydown(65.7))"),
            std::vector<std::string>{"true, true, true, true"});
  EXPECT_EQ(Run("print(misc.iskeydown(-1), misc.iskeydown(255), misc.iskeydown(66), misc.iskeydownlong(65))"),
            std::vector<std::string>{"false, false, false, true"});
}

// Lua evaluates the arguments left to right and counts 0 as true, so the fourth call still returns
// true but resets the key, and the fifth sees false.
TEST_F(MiscTest, JustUpResetsOnlyWithATrueSecondArgument) {
  OnKeyboardMessage(65, 1, 0, FALSE, FALSE, TRUE, TRUE);
  EXPECT_EQ(Run("print(misc.iskeyjustup(65), misc.iskeyjustup(65, nil), misc.iskeyjustup(65, false),"
                " misc.iskeyjustup(65, 0), misc.iskeyjustup(65))"),
            std::vector<std::string>{"true, true, true, true, false"});
  OnKeyboardMessage(65, 1, 0, FALSE, FALSE, FALSE, FALSE);
  // resetkey returns no value, so print shows a single "false".
  EXPECT_EQ(Run("misc.resetkey(65) print(misc.iskeydown(65), misc.resetkey(65))"),
            std::vector<std::string>{"false"});
}

TEST_F(MiscTest, KeyCodeArgumentErrors) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"misc.iskeydown()", "bad argument #1 to 'iskeydown' (number expected, got no value)"},
      {"misc.iskeydownlong({})", "bad argument #1 to 'iskeydownlong' (number expected, got table)"},
      {"misc.iskeyjustup('x')", "bad argument #1 to 'iskeyjustup' (number expected, got string)"},
      {"misc.resetkey(nil)", "bad argument #1 to 'resetkey' (number expected, got nil)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Run(c.call);
    ASSERT_EQ(lines.size(), 1u) << c.call;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
  }
}

TEST_F(MiscTest, GameVersionsFromTheHost) {
  struct Case {
    int host;
    const char* printed;
  };
  // Host versions outside 1 to 10 give -1.
  const Case cases[] = {{1, "1207.600000"}, {5, "1207.800000"}, {8, "1311.120000"}, {10, "1436.310000"},
                        {0, "-1"},          {11, "-1"},         {-3, "-1"}};
  for (const Case& c : cases) {
    host::SetGameVersion(c.host);
    EXPECT_EQ(Run("print(misc.gamever('ignored'), misc.libver())"),
              std::vector<std::string>{std::string(c.printed) + ", 16"})
        << c.host;
  }
  EXPECT_EQ(GameVersionFromHost(2), 1207.69);
  EXPECT_EQ(GameVersionFromHost(9), 1436.25);
}

// Names that share a code get one global: VK_KANA is 21, VK_HANGUL is nil. Sorting is needed
// because pairs has no fixed order.
TEST_F(MiscTest, ModuleTableAndKeyGlobals) {
  EXPECT_EQ(Run(R"(
    local names = {}
    for name in pairs(misc) do names[#names + 1] = name end
    table.sort(names)
    print(table.concat(names, " "))
    local count = 0
    for name, value in pairs(_G) do
      if name:sub(1, 3) == "VK_" and type(value) == "number" then count = count + 1 end
    end
    print(count, VK_F7, VK_LBUTTON, VK_OEM_CLEAR, VK_KANA, VK_HANGUL, VK_HANJA, VK_0, VK_Z))"),
            (std::vector<std::string>{"gamever iskeydown iskeydownlong iskeyjustup libver resetkey",
                                      "172, 118, 1, 254, 21, nil, nil, 48, 90"}));
  int named = 0;
  for (const char* name : KeyNames) named += name != nullptr;
  EXPECT_EQ(named, 172);
  for (int unnamed : {0x00, 0x07, 0x16, 0x1A, 0x3A, 0x5E, 0x88, 0xB8, 0xE6, 0xFF}) {
    EXPECT_EQ(KeyNames[unnamed], nullptr) << unnamed;
  }
}

}  // namespace
