// The menu's native calls. Each argument is one 64-bit slot: a pointer whole,
// a 32-bit integer or a float's bit pattern in the low half, the high half zero.
#include "menu/menu_natives.h"

#include <cstring>
#include <initializer_list>

#include "core/host_api.h"

namespace {

using namespace menu_natives;

UINT64 Slot(std::int32_t value) { return static_cast<std::uint32_t>(value); }

UINT64 Slot(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

UINT64 Slot(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// One native call: the hash, the argument slots in order, and the first
// word of the result.
UINT64 CallNative(std::uint64_t hash, std::initializer_list<UINT64> slots) {
  nativeInit(hash);
  for (UINT64 slot : slots) nativePush64(slot);
  return *nativeCall();
}

// The game string made from the text; valid for the next native call.
UINT64 CreateGameString(const std::string& text) {
  return CallNative(kCreateString, {Slot(10), Slot(kLiteralString), Slot(text.c_str())});
}

}  // namespace

void SetMenuTextStyle(const MenuColor& color, float height) {
  CallNative(kSetTextScale, {Slot(0.0f), Slot(height * menu_layout::kTextScaleFactor)});
  CallNative(kSetTextColor, {Slot(color.red), Slot(color.green), Slot(color.blue), Slot(color.alpha)});
  CallNative(kSetTextCentre, {Slot(0)});
  CallNative(kSetTextDropshadow, {Slot(0), Slot(0), Slot(0), Slot(0), Slot(0)});
}

void DrawMenuText(float x, float y, const std::string& text) {
  UINT64 gameString = CreateGameString(text);
  CallNative(kDrawText, {gameString, Slot(x), Slot(y)});
}

void DrawMenuRect(float x, float y, float width, float height, const MenuColor& color) {
  CallNative(kDrawRect, {Slot(x + width * 0.5f), Slot(y + height * 0.5f), Slot(width), Slot(height),
                         Slot(color.red), Slot(color.green), Slot(color.blue), Slot(color.alpha), Slot(0),
                         Slot(0)});
}

void PostMenuNotification(const std::string& text, std::int32_t ms) {
  UINT64 gameString = CreateGameString(text);
  unsigned char duration[kDurationBlockSize] = {};
  std::memcpy(duration, &ms, sizeof ms);
  unsigned char textBlock[kTextBlockSize] = {};
  std::memcpy(textBlock + 8, &gameString, sizeof gameString);
  CallNative(kShowNotification, {Slot(duration), Slot(textBlock), Slot(1)});
}

void PlayMenuSound() {
  CallNative(kStopSound, {Slot(kSoundName), Slot(kSoundSet)});
  CallNative(kPlaySound, {Slot(kSoundName), Slot(kSoundSet), Slot(1), Slot(0)});
}
