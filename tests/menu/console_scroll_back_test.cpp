// The console's scroll-back, on a console of its own.
#include <gtest/gtest.h>

#include <string>

#include "console/console_drawing.h"
#include "console/lua_console.h"
#include "natives/native_db.h"

namespace {

// A script printing megabytes a line: the scroll-back keeps of each line what
// the screen shows, cut between characters, and the newest lines.
TEST(ConsoleScrollBack, KeepsOfEachLineWhatFits) {
  class NativeDB natives("");
  LuaConsole console(0xC0, "", natives);
  const std::string huge(1 << 16, 'y');
  std::string accents;
  for (int k = 0; k < 1000; ++k) accents += "\xC3\xA9";
  for (std::size_t k = 0; k < LuaConsole::kKeptLines + 5; ++k) console.Show(k % 2 == 0 ? huge : accents);
  ASSERT_EQ(console.Lines().size(), LuaConsole::kKeptLines);
  EXPECT_EQ(console.Lines().back(), huge.substr(0, console_layout::kLineCharacters));
  EXPECT_EQ(console.Lines().front(), accents.substr(0, console_layout::kLineCharacters * 2));
  console.Show("a\nb\tc");
  EXPECT_EQ(console.Lines().back(), "b  c");
}

}  // namespace
