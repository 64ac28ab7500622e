// The menu's drawing calls, native by native.
#include "menu_natives.h"

#include <cstring>
#include <initializer_list>

#include "core/host_api.h"

namespace menu_natives {

std::uint64_t IntSlot(int value) { return static_cast<std::uint32_t>(value); }

std::uint64_t FloatSlot(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint64_t PointerSlot(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

std::uint64_t* Call(std::uint64_t hash, std::initializer_list<std::uint64_t> slots) {
  nativeInit(hash);
  for (std::uint64_t slot : slots) nativePush64(slot);
  return nativeCall();
}

namespace {
std::uint64_t GameString(const char* text) {
  return Call(0xFA925AC00EB830B9, {IntSlot(10), PointerSlot("LITERAL_STRING"), PointerSlot(text)})[0];
}
}  // namespace

void SetTextStyle(Rgba color, float height) {
  Call(0x4170B650590B3B00, {FloatSlot(0.0f), FloatSlot(height * 8.0f)});
  Call(0x50A41AD966910F03, {IntSlot(color.red), IntSlot(color.green), IntSlot(color.blue), IntSlot(color.alpha)});
  Call(0xBE5261939FBECB8C, {IntSlot(0)});
  Call(0x1BE39DBAA7263CA5, {IntSlot(0), IntSlot(0), IntSlot(0), IntSlot(0), IntSlot(0)});
}

void DrawText(float x, float y, const char* text) {
  std::uint64_t string = GameString(text);
  Call(0xD79334A4BB99BAD1, {string, FloatSlot(x), FloatSlot(y)});
}

void DrawRect(float x, float y, float width, float height, Rgba color) {
  Call(0x405224591DF02025, {FloatSlot(x + width * 0.5f), FloatSlot(y + height * 0.5f), FloatSlot(width),
                            FloatSlot(height), IntSlot(color.red), IntSlot(color.green), IntSlot(color.blue),
                            IntSlot(color.alpha), IntSlot(0), IntSlot(0)});
}

void DrawRow(float x, float y, float width, float height, Rgba textColor, Rgba backColor, const char* text) {
  SetTextStyle(textColor, height);
  DrawText(x + 0.01f, y + height / 4.5f, text);
  DrawRect(x, y, width, height, backColor);
}

void ShowNotification(const char* text, int ms) {
  unsigned char duration[60] = {};
  unsigned char textBlock[16] = {};
  std::int32_t time = ms;
  std::memcpy(duration, &time, sizeof time);
  std::uint64_t string = GameString(text);
  std::memcpy(textBlock + 8, &string, sizeof string);
  Call(0xCEDBF17EFCC0E4A4, {PointerSlot(duration), PointerSlot(textBlock), IntSlot(1)});
}

void PlayMenuSound() {
  Call(0x0F2A2175734926D8, {PointerSlot("NAV_RIGHT"), PointerSlot("HUD_SHOP_SOUNDSET")});
  Call(0x67C540AA08E4A6F5, {PointerSlot("NAV_RIGHT"), PointerSlot("HUD_SHOP_SOUNDSET"), IntSlot(1), IntSlot(0)});
}

}  // namespace menu_natives
