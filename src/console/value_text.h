// How the console shows Lua values: strings quoted, numbers as the
// interpreter writes them, handles and vectors by their own text (which names
// their type), and tables with their fields, to a bounded depth and count so
// that a huge table prints quickly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <lua.hpp>

struct ValueText {
  static constexpr int kMaxDepth = 3;
  static constexpr std::size_t kFieldsPerTable = 50;
  static constexpr std::size_t kMaxLines = 200;

  std::vector<std::string> lines;
  // Set once kMaxLines were written: the rest is left out, said in one line.
  bool cut = false;
};

// Appends the values from first to the top of the stack, a line per value
// and per table field. Runs inside a protected call of the state: a
// __tostring is called (protected, its error shown in its place), nothing
// else of the script's.
void AppendValues(lua_State* L, int first, ValueText& text);
// A string as Lua source would write it, in double quotes.
std::string QuotedString(const char* text, std::size_t length);
