// The menu's drawing calls made by hand, native by native, with the argument
// slots the game expects: for tests of what the substitute host records.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace menu_natives {

struct Rgba {
  int red, green, blue, alpha;
};

// The four style natives for the next text: scale height x 8, colour, and the two settings at zero.
void SetTextStyle(Rgba color, float height);
// A game string for the text, then the text at (x, y).
void DrawText(float x, float y, const char* text);
// A rectangle given by its top-left corner, drawn centred.
void DrawRect(float x, float y, float width, float height, Rgba color);
// A row as the menu draws it: its text in its style, then its rectangle.
void DrawRow(float x, float y, float width, float height, Rgba textColor, Rgba backColor, const char* text);
// A game string for the text, then the notification with its two blocks.
void ShowNotification(const char* text, int ms);
void PlayMenuSound();

// Slot encodings: a 32-bit integer or float in the low half, the high half zero.
std::uint64_t IntSlot(int value);
std::uint64_t FloatSlot(float value);
std::uint64_t PointerSlot(const void* pointer);
// Returns the result area of the call.
std::uint64_t* Call(std::uint64_t hash, std::initializer_list<std::uint64_t> slots);

}  // namespace menu_natives
