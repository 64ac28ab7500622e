// Where the menu goes on screen and how it looks: the left edge for each
// menu position, the title and row geometry and colours, and the markers.
// Screen coordinates are fractions of the screen, y growing downwards.
#pragma once

#include <cstddef>
#include <cstdint>

struct MenuColor {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t alpha;
};

// The geometry and colours a row constructor stores.
struct MenuRowStyle {
  float width;
  float height;
  float textOffset;
  MenuColor bgColor;
  MenuColor textColor;
  MenuColor bgColorSelected;
  MenuColor textColorSelected;
};

namespace menu_layout {

// Left edge of the menu for the positions Left, Center and Right.
constexpr float kLeftEdge[] = {0.0f, 0.39f, 0.78f};
constexpr std::uint32_t kPositionCount = 3;

constexpr MenuRowStyle kTitleStyle = {0.22f, 0.06f, 0.01f, {0, 0, 0, 255}, {187, 50, 50, 200},
                                      {0, 0, 0, 0}, {0, 0, 0, 0}};
constexpr MenuRowStyle kRowStyle = {0.22f, 0.05f, 0.01f, {70, 70, 70, 150}, {255, 255, 255, 150},
                                    {120, 95, 95, 200}, {0, 0, 0, 200}};

constexpr float kTitleTop = 0.05f;
// The most characters of a name that fit a row (and a title, in its larger
// text) beside the text offset; longer names are cut in the middle.
constexpr std::size_t kRowNameCharacters = 26;
constexpr std::size_t kTitleNameCharacters = 21;
// Each row starts this fraction of the previous row's height before its bottom.
constexpr float kRowOverlap = 0.025f;
constexpr int kRowsPerBlock = 11;
constexpr float kTextScaleFactor = 8.0f;
constexpr float kTextDrop = 4.5f;

constexpr const char kSubMenuMarker[] = "*";
constexpr float kSubMenuMarkerX = 8.0f;  // x + width - width / 8.0
constexpr float kSubMenuMarkerY = 3.5f;  // y + height / 3.5

constexpr const char kOnMarker[] = "[Y]";
constexpr const char kOffMarker[] = "[N]";
constexpr float kSwitchMarkerX = 6.35f;  // x + width - width / 6.35
constexpr float kSwitchMarkerY = 4.8f;   // y + height / 4.8
constexpr float kSwitchMarkerAlphaDivisor = 1.1f;

}  // namespace menu_layout
