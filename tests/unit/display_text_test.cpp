// Texts from outside made fit for one line of the screen: control characters
// escaped, long texts clipped without cutting a UTF-8 sequence.
#include <gtest/gtest.h>

#include "core/display_text.h"

namespace {

using namespace display_text;

TEST(DisplayText, ControlCharactersAreEscaped) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"plain.lua", "plain.lua"},
      {"two\nlines.lua", "two\\nlines.lua"},
      {"cr\r tab\t", "cr\\r tab\\t"},
      {std::string("nul\0.lua", 8), "nul\\x00.lua"},
      {"esc\x1b del\x7f", "esc\\x1b del\\x7f"},
      // Bytes that are not UTF-8 and real UTF-8 stay as they are.
      {"bad\xff\xfe.lua", "bad\xff\xfe.lua"},
      {"caf\xc3\xa9.lua", "caf\xc3\xa9.lua"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.escaped;
}

TEST(DisplayText, ClippingCountsCharactersAndKeepsSequencesWhole) {
  struct Case {
    std::string text;
    std::size_t most;
    std::string end, middle;  // Clip, ClipMiddle
  };
  const std::string e = "\xc3\xa9";  // one character, two bytes
  const Case cases[] = {
      {"short", 10, "short", "short"},
      {"exactly10!", 10, "exactly10!", "exactly10!"},
      {"abcdefghijk", 10, "abcdefg...", "abcd...ijk"},
      {e + e + e + e + e + e, 5, e + e + "...", e + "..." + e},
      {e + e + e + e + e, 5, e + e + e + e + e, e + e + e + e + e},
      // A byte that starts no sequence is a character of its own.
      {"\xff\xff\xff\xff\xff\xff", 5, "\xff\xff...", "\xff...\xff"},
      // A lead byte without its continuation is not joined to what follows.
      {"\xe2\x82xyzw", 5, "\xe2\x82...", "\xe2...w"},
      {"abcdef", 3, "...", "..."},
      {"abcdef", 2, "..", ".."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Clip(c.text, c.most), c.end) << c.text << " " << c.most;
    EXPECT_EQ(ClipMiddle(c.text, c.most), c.middle) << c.text << " " << c.most;
  }
  EXPECT_EQ(OneLineName("line\nbreak_and_a_long_tail.lua", 16), "line\\nb...il.lua") << "escaped, then clipped";
}

TEST(DisplayText, ReplaceAllReplacesEachOccurrenceOnce) {
  EXPECT_EQ(ReplaceAll("a\nb: a\nb:3:", "a\nb", "a\\nb"), "a\\nb: a\\nb:3:");
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("text", "", "x"), "text");
}

}  // namespace
