// Everything the menu shows or plays reaches the game through these natives:
// text with its style, filled rectangles, notifications and the navigation sound.
#pragma once

#include <cstdint>
#include <string>

#include "menu/menu_layout.h"

namespace menu_natives {

constexpr std::uint64_t kCreateString = 0xFA925AC00EB830B9;
constexpr std::uint64_t kDrawText = 0xD79334A4BB99BAD1;
constexpr std::uint64_t kSetTextScale = 0x4170B650590B3B00;
constexpr std::uint64_t kSetTextColor = 0x50A41AD966910F03;
constexpr std::uint64_t kSetTextCentre = 0xBE5261939FBECB8C;
constexpr std::uint64_t kSetTextDropshadow = 0x1BE39DBAA7263CA5;
constexpr std::uint64_t kDrawRect = 0x405224591DF02025;
constexpr std::uint64_t kShowNotification = 0xCEDBF17EFCC0E4A4;
constexpr std::uint64_t kStopSound = 0x0F2A2175734926D8;  // stops the sound of that name first
constexpr std::uint64_t kPlaySound = 0x67C540AA08E4A6F5;

constexpr const char kLiteralString[] = "LITERAL_STRING";
constexpr const char kSoundName[] = "NAV_RIGHT";
constexpr const char kSoundSet[] = "HUD_SHOP_SOUNDSET";

// Sizes of the notification's argument blocks.
constexpr std::size_t kDurationBlockSize = 60;
constexpr std::size_t kTextBlockSize = 16;

}  // namespace menu_natives

// Text style for the next text: scale from the row height, colour, and the
// two settings the menu always leaves at zero.
void SetMenuTextStyle(const MenuColor& color, float height);
// Draws the text with its left end at (x, y) in the style set just before.
void DrawMenuText(float x, float y, const std::string& text);
// Draws a filled rectangle with its top-left corner at (x, y).
void DrawMenuRect(float x, float y, float width, float height, const MenuColor& color);
// Posts the text as a game notification shown for ms milliseconds.
void PostMenuNotification(const std::string& text, std::int32_t ms);
// The menu's navigation sound.
void PlayMenuSound();
