// What the console puts on screen, through the same natives and font as the
// menu: a dark panel over the top of the screen, the scroll-back lines and
// the input line with its cursor. Nothing here is called while it is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console_layout {

constexpr std::size_t kShownLines = 20;
constexpr float kLeft = 0.01f;
constexpr float kTop = 0.01f;
constexpr float kLineHeight = 0.021f;
constexpr float kTextScale = 0.27f;
// The panel covers the shown lines, the input line and a margin.
constexpr float kPanelHeight = kTop * 2 + kLineHeight * (kShownLines + 1) + 0.006f;
// Characters of a line drawn; the rest of a longer line is cut.
constexpr std::size_t kLineCharacters = 160;

}  // namespace console_layout

struct ConsoleScreen {
  // The scroll-back lines to show, oldest first, at most kShownLines.
  std::vector<const std::string*> lines;
  std::string prompt;
  std::string input;
  std::size_t cursor = 0;
  // Lines scrolled back from the newest, shown in the panel's corner.
  std::size_t scrolledBack = 0;
};

void DrawConsole(const ConsoleScreen& screen);
// The first characters of a line that fit, cut on a character boundary.
std::string Fitted(const std::string& line);
// Keeps the game from acting on the keys typed this frame.
void DisableGameControls();
