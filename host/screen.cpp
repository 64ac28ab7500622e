// The screen natives as the game answers them: the text style that applies to
// the next text only, texts, rectangles, notifications and the played sound,
// kept per frame; and the game strings that 0xFA925AC00EB830B9 makes for them.
#include <cstring>
#include <map>

#include "host/host.h"
#include "host/screen_natives.h"

namespace host {

const char kNotAGameString[] = "(not a game string)";

namespace {

constexpr std::uint64_t kVarString = 0xFA925AC00EB830B9;
constexpr int kLiteralFlags = 10;
constexpr char kLiteralLabel[] = "LITERAL_STRING";

enum StyleBit : unsigned { kScaleSet = 1, kColorSet = 2, kCentreSet = 4, kShadowSet = 8, kWholeStyle = 15 };

// What a text gets when nothing set its style: the game's defaults.
struct TextStyle {
  float scale = 1.0f;
  Color color{255, 255, 255, 255};
  bool centred = false;
  bool shadowed = false;
  unsigned set = 0;
};

// Heap-allocated and never destroyed, like the rest of the host's state: the
// game string's address must not move while the plugin holds it.
struct Screen {
  std::uint64_t callSerial = 0;
  std::string gameString;
  bool gameStringLive = false;
  std::uint64_t gameStringCall = 0;
  TextStyle style;
  std::map<std::uint64_t, ScreenFrame> frames;
  ScreenObserver observer;
  std::uint32_t notificationIds = 0;
};

Screen& TheScreen() {
  static Screen* screen = new Screen;
  return *screen;
}

// The game reads a 32-bit argument from the low half of its slot and ignores the rest.
float FloatArgument(std::uint64_t slot) {
  std::uint32_t bits = static_cast<std::uint32_t>(slot);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int IntArgument(std::uint64_t slot) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(slot)); }

// Neither system maps its lowest 64 KiB, so a slot below that holds a small
// number, not an address; it is taken as no address instead of crashing the
// host on a script that passes one.
constexpr std::uint64_t kLowestAddress = 0x10000;

const char* AddressArgument(std::uint64_t slot) {
  return slot < kLowestAddress ? nullptr : reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slot));
}

Color ColorArguments(const std::uint64_t* slots) {
  return Color{IntArgument(slots[0]), IntArgument(slots[1]), IntArgument(slots[2]), IntArgument(slots[3])};
}

// The text behind a game string, if the address is the one the previous call made.
std::string GameStringText(std::uint64_t address) {
  const Screen& screen = TheScreen();
  bool current = screen.gameStringLive && screen.callSerial == screen.gameStringCall + 1 &&
                 address == reinterpret_cast<std::uintptr_t>(screen.gameString.c_str());
  return current ? screen.gameString : kNotAGameString;
}

struct Call {
  const std::uint64_t* slots;
  int count;
  std::uint64_t* result;
  std::uint64_t frame;
  bool recording;
};

void Record(const Call& call, Drawing drawing) {
  Screen& screen = TheScreen();
  if (screen.observer) screen.observer(call.frame, drawing);
  if (call.recording) screen.frames[call.frame].calls.push_back(std::move(drawing));
}

// A literal game string copies the text; any other request names no text the
// host knows, and the game's answer to it is not one the menu could use. The
// text is read only behind the literal label, as the game reads it.
bool IsLiteralRequest(const Call& call) {
  if (call.count < 3 || IntArgument(call.slots[0]) != kLiteralFlags) return false;
  const char* label = AddressArgument(call.slots[1]);
  return label != nullptr && std::strcmp(label, kLiteralLabel) == 0 && AddressArgument(call.slots[2]) != nullptr;
}

void MakeVarString(const Call& call) {
  Screen& screen = TheScreen();
  bool literal = IsLiteralRequest(call);
  screen.gameStringLive = literal;
  if (literal) {
    screen.gameString = AddressArgument(call.slots[2]);
    screen.gameStringCall = screen.callSerial;
  }
  call.result[0] = literal ? reinterpret_cast<std::uintptr_t>(screen.gameString.c_str()) : 0;
}

void SetTextScale(const Call& call) {
  TextStyle& style = TheScreen().style;
  style.scale = FloatArgument(call.slots[1]);
  style.set |= kScaleSet;
}

void SetTextColor(const Call& call) {
  TextStyle& style = TheScreen().style;
  style.color = ColorArguments(call.slots);
  style.set |= kColorSet;
}

void SetTextCentre(const Call& call) {
  TextStyle& style = TheScreen().style;
  style.centred = IntArgument(call.slots[0]) != 0;
  style.set |= kCentreSet;
}

void SetTextShadow(const Call& call) {
  TextStyle& style = TheScreen().style;
  style.shadowed = false;
  for (int i = 0; i < 5; ++i) style.shadowed = style.shadowed || IntArgument(call.slots[i]) != 0;
  style.set |= kShadowSet;
}

// The style applies to this text only; the next one starts from the defaults.
void DisplayText(const Call& call) {
  Screen& screen = TheScreen();
  const TextStyle style = screen.style;
  screen.style = TextStyle{};
  Record(call, DrawnText{FloatArgument(call.slots[1]), FloatArgument(call.slots[2]), style.scale, style.color,
                         GameStringText(call.slots[0]), style.set == kWholeStyle, style.centred, style.shadowed});
}

void DrawRect(const Call& call) {
  const std::uint64_t* slots = call.slots;
  Record(call, DrawnRect{FloatArgument(slots[0]), FloatArgument(slots[1]), FloatArgument(slots[2]),
                         FloatArgument(slots[3]), ColorArguments(slots + 4)});
}

// The game reads both blocks through their addresses; the result is the
// notification's 32-bit id, the upper half of the result is left as it was.
void PostNotification(const Call& call) {
  const void* durationBlock = AddressArgument(call.slots[0]);
  const void* textBlock = AddressArgument(call.slots[1]);
  if (durationBlock == nullptr || textBlock == nullptr) return;
  PostedNotification posted{};
  std::memcpy(posted.durationBlock, durationBlock, sizeof posted.durationBlock);
  std::memcpy(posted.textBlock, textBlock, sizeof posted.textBlock);
  std::int32_t ms = 0;
  std::memcpy(&ms, posted.durationBlock, sizeof ms);
  std::uint64_t text = 0;
  std::memcpy(&text, posted.textBlock + 8, sizeof text);
  posted.ms = ms;
  posted.text = GameStringText(text);
  Record(call, std::move(posted));
  std::uint32_t id = ++TheScreen().notificationIds;
  call.result[0] = (call.result[0] & 0xFFFFFFFF00000000ull) | id;
}

std::string OptionalString(std::uint64_t slot) {
  const char* text = AddressArgument(slot);
  return text != nullptr ? text : "";
}

void PlaySoundFrontend(const Call& call) {
  Record(call, PlayedSound{OptionalString(call.slots[0]), OptionalString(call.slots[1])});
}

struct ScreenNative {
  std::uint64_t hash;
  int arguments;  // fewer pushed: the game would read garbage, the host records nothing
  void (*run)(const Call& call);
};

const ScreenNative kScreenNatives[] = {
    {kVarString, 0, MakeVarString},
    {0x4170B650590B3B00, 2, SetTextScale},
    {0x50A41AD966910F03, 4, SetTextColor},
    {0xBE5261939FBECB8C, 1, SetTextCentre},
    {0x1BE39DBAA7263CA5, 5, SetTextShadow},
    {0xD79334A4BB99BAD1, 3, DisplayText},
    {0x405224591DF02025, 10, DrawRect},
    {0xCEDBF17EFCC0E4A4, 3, PostNotification},
    {0x67C540AA08E4A6F5, 4, PlaySoundFrontend},
};

}  // namespace

void CountNativeCall() { ++TheScreen().callSerial; }

bool IsScreenNative(std::uint64_t hash) {
  for (const ScreenNative& native : kScreenNatives) {
    if (native.hash == hash) return true;
  }
  return false;
}

bool CallScreenNative(std::uint64_t hash, const std::uint64_t* slots, int count, std::uint64_t* result,
                      std::uint64_t frame, bool recording) {
  for (const ScreenNative& native : kScreenNatives) {
    if (native.hash != hash) continue;
    if (count >= native.arguments) native.run(Call{slots, count, result, frame, recording});
    return true;
  }
  return false;
}

void ClearScreen() { TheScreen().frames.clear(); }

ScreenFrame Drawn(std::uint64_t frame) {
  const auto& frames = TheScreen().frames;
  auto found = frames.find(frame);
  return found != frames.end() ? found->second : ScreenFrame{};
}

void SetScreenObserver(ScreenObserver observer) { TheScreen().observer = std::move(observer); }

}  // namespace host
