// print: one INFO record of the arguments' text forms joined by ", ".
#include <gtest/gtest.h>

#include <regex>

#include "script_fixture.h"

namespace {

// Runs small chunks that call print and compares the captured INFO records with the expected
// lines. Printed clears the capture, loads the chunk and drops the last INFO record, which the
// load writes after the chunk's own output. It therefore needs a chunk that loads without error,
// or a printed line would be dropped instead. The test of a raising __tostring reads the capture
// directly for that reason.
class LogPrintTest : public ScriptTest {
 protected:
  // Runs a chunk that prints and returns a table; the INFO records it printed.
  std::vector<std::string> Printed(const std::string& code) {
    log_.Clear();
    auto script = Make(code + "\nreturn {}");
    script->Load();
    std::vector<std::string> printed = log_.Messages(el::Level::Info);
    if (!printed.empty()) printed.pop_back();  // the "loaded" record
    return printed;
  }
};

TEST_F(LogPrintTest, TextForms) {
  struct Case {
    const char* arguments;
    const char* line;
  };
  // Numbers that fit a signed 32-bit integer print without decimals, others with six: -2^31 fits,
  // 2^31 does not. Text ends at an embedded null.
  const Case cases[] = {
      {"1, 'a', nil", "1, a, nil"},
      {"3.0, 0.5, 1e10", "3, 0.500000, 10000000000.000000"},
      {"-0.0, -7, 2^31, -2^31", "0, -7, 2147483648.000000, -2147483648"},
      {"true, false", "true, false"},
      {"''", ""},
      {"'a\\0b', 'c'", "a, c"},
      {"setmetatable({}, {__tostring = function() return 42 end})", "42"},
      {"setmetatable({}, {__tostring = function() return 'named' end}), nil", "named, nil"},
  };
  for (const Case& c : cases) {
    // The '' case expects one empty record, unlike print() without arguments.
    EXPECT_EQ(Printed(std::string("print(") + c.arguments + ")"), std::vector<std::string>{c.line}) << c.arguments;
  }
}

TEST_F(LogPrintTest, NoArgumentsWriteNothing) { EXPECT_TRUE(Printed("print()").empty()); }

TEST_F(LogPrintTest, ValuesWithoutTextFormShowTypeAndAddress) {
  std::vector<std::string> printed = Printed("print({}, print, coroutine.create(print))");
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_TRUE(std::regex_match(printed[0], std::regex("table: 0x[0-9a-f]+, function: 0x[0-9a-f]+, thread: 0x[0-9a-f]+")))
      << printed[0];
}

TEST_F(LogPrintTest, ToStringReturningATableIsAnError) {
  auto script = Make("print('before', setmetatable({}, {__tostring = function() return {} end}))\nreturn {}");
  EXPECT_FALSE(script->Load());
  EXPECT_TRUE(script->HasError());
  std::vector<std::string> errors = log_.Messages(el::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("'__tostring' must return a string"), std::string::npos) << errors[0];
  EXPECT_EQ(log_.Messages(el::Level::Info).size(), 0u) << "nothing of the unfinished line is logged";
}

}  // namespace
