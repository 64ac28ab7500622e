// The console's natives. Each argument is one 64-bit slot: a pointer whole, a
// 32-bit integer or a float's bit pattern in the low half, the high half zero.
#include "console/console_drawing.h"

#include <cstring>
#include <initializer_list>

#include "core/host_api.h"

namespace {

constexpr std::uint64_t kCreateString = 0xFA925AC00EB830B9;
constexpr std::uint64_t kDrawText = 0xD79334A4BB99BAD1;
constexpr std::uint64_t kSetTextScale = 0x4170B650590B3B00;
constexpr std::uint64_t kSetTextColor = 0x50A41AD966910F03;
constexpr std::uint64_t kSetTextCentre = 0xBE5261939FBECB8C;
constexpr std::uint64_t kSetTextDropshadow = 0x1BE39DBAA7263CA5;
constexpr std::uint64_t kDrawRect = 0x405224591DF02025;
constexpr std::uint64_t kDisableAllControlActions = 0x5F4B6931816E599B;
constexpr const char kLiteralString[] = "LITERAL_STRING";

struct Color {
  std::int32_t red, green, blue, alpha;
};
constexpr Color kPanelColor = {10, 10, 10, 210};
constexpr Color kTextColor = {230, 230, 230, 255};
constexpr Color kInputColor = {255, 220, 120, 255};
constexpr Color kMarkColor = {150, 150, 150, 255};
constexpr const char kCursor[] = "|";

// Going through the unsigned type keeps the high half zero: -1 becomes 0xFFFFFFFF, where a direct
// widening would fill all 64 bits.
UINT64 Slot(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Copies the bits instead of converting the number: 1.0f becomes 0x3F800000, not 1.
UINT64 Slot(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

UINT64 Slot(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// The slots are pushed in list order, so a caller must list them in the native's parameter order,
// each through the Slot overload of its type. The result is the first 64-bit slot of what the
// native returned.
UINT64 CallNative(std::uint64_t hash, std::initializer_list<UINT64> slots) {
  nativeInit(hash);
  for (UINT64 slot : slots) nativePush64(slot);
  return *nativeCall();
}

// Scale, colour, centring and shadow are set before each draw, so no line relies on what an
// earlier one left. The string must be made before the draw call, which takes its handle as the
// first argument.
void DrawText(float x, float y, const Color& color, const std::string& text) {
  CallNative(kSetTextScale, {Slot(0.0f), Slot(console_layout::kTextScale)});
  CallNative(kSetTextColor, {Slot(color.red), Slot(color.green), Slot(color.blue), Slot(color.alpha)});
  CallNative(kSetTextCentre, {Slot(0)});
  CallNative(kSetTextDropshadow, {Slot(0), Slot(0), Slot(0), Slot(0), Slot(0)});
  UINT64 gameString = CallNative(kCreateString, {Slot(10), Slot(kLiteralString), Slot(text.c_str())});
  CallNative(kDrawText, {gameString, Slot(x), Slot(y)});
}

// Callers give the top left corner, but the native is passed the centre: the panel at 0, 0 with
// width 1 is sent with x 0.5.
void DrawRect(float x, float y, float width, float height, const Color& color) {
  CallNative(kDrawRect, {Slot(x + width * 0.5f), Slot(y + height * 0.5f), Slot(width), Slot(height),
                         Slot(color.red), Slot(color.green), Slot(color.blue), Slot(color.alpha), Slot(0), Slot(0)});
}

}  // namespace

std::string Fitted(const std::string& line) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    // A UTF-8 continuation byte belongs to a character already counted.
    if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
    // The cut falls at the first byte of character 161, so 160 whole characters remain and a line
    // of exactly 160 comes back unchanged.
    if (++characters > console_layout::kLineCharacters) return line.substr(0, at);
  }
  return line;
}

void DrawConsole(const ConsoleScreen& screen) {
  using namespace console_layout;
  DrawRect(0.0f, 0.0f, 1.0f, kPanelHeight, kPanelColor);
  float y = kTop;
  for (const std::string* line : screen.lines) {
    DrawText(kLeft, y, kTextColor, Fitted(*line));
    y += kLineHeight;
  }
  // The input line's place is fixed at 0.01 + 20 * 0.021 = 0.43, however few lines are shown above
  // it.
  y = kTop + kLineHeight * kShownLines;
  std::string input = screen.input;
  // The cursor is a byte offset into the unexpanded input, so it goes in before line ends grow to
  // two characters. It may equal the input's size; beyond that, insert throws.
  input.insert(screen.cursor, kCursor);
  // An entry of several lines, from the history, stays on the one line.
  for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n', end)) {
    // The replacement holds a backslash and an 'n' but no line end, so searching on from the same
    // position still finishes.
    input.replace(end, 1, "\\n");
  }
  DrawText(kLeft, y, kInputColor, Fitted(screen.prompt + input));
  if (screen.scrolledBack != 0) {
    DrawText(0.9f, kTop, kMarkColor, "(" + std::to_string(screen.scrolledBack) + " lines back)");
  }
}

void DisableGameControls() { CallNative(kDisableAllControlActions, {Slot(0)}); }
