// The substitute host: the game's stand-in on Linux. The plugin reaches it only
// through the 13 host functions (src/core/host_api.h); this header is the
// control side that the runner and the tests use to play the game's part.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/host_api.h"

namespace host {

// One native call as it reached the game.
struct NativeCall {
  std::uint64_t frame;
  std::uint64_t hash;
  std::vector<std::uint64_t> slots;
};

// Reads the pushed slots and writes the result area (four 64-bit words, room
// for a Vector3). Before each call the area holds a non-zero pattern that
// changes from call to call, as the game leaves the bytes a result does not
// cover; natives without a handler return a zeroed area.
using NativeHandler = std::function<void(const std::uint64_t* slots, int count, std::uint64_t* result)>;
using CallObserver = std::function<void(const NativeCall& call)>;
using FrameHook = std::function<void(std::uint64_t frame)>;

enum class Pool { Objects, Peds, Pickups, Vehicles };

void SetNativeHandler(std::uint64_t hash, NativeHandler handler);
// Makes the native return these words (at most four) on every call.
void SetNativeResult(std::uint64_t hash, std::vector<std::uint64_t> words);
void ClearNatives();

// Every call, and what the screen natives drew (Drawn), is recorded while
// recording is on (the default).
void SetRecording(bool on);
std::vector<NativeCall> Calls();
void ClearCalls();
void SetCallObserver(CallObserver observer);
// Native calls made from a thread other than the script thread while the
// script thread is registered; zero in a correct plugin.
int ForeignThreadCalls();
// Lets the calling thread call natives as if it were the script thread (for
// tests that drive the plugin's modules directly).
void AllowNativesFromCurrentThread();

void SetPool(Pool pool, std::vector<int> handles);
// The capacity the plugin passed with the last enumeration of that pool.
int LastPoolCapacity(Pool pool);
void SetGameVersion(int version);
// The size of the script thread's stack (its fiber's, on Windows); zero, the
// default, leaves the system's. Takes effect when the script thread starts.
void SetScriptStackBytes(std::size_t bytes);

// Runs before the script thread runs each frame (the runner sets the clock here).
void SetFrameHook(FrameHook hook);
// One keyboard message as the handler gets it. A key-up always has
// wasDownBefore set, as on Windows; a key-down has it set when it repeats.
struct KeyMessage {
  DWORD key;
  bool up;
  bool wasDownBefore;
};

// Schedules a key message for delivery from the keyboard thread before the
// script thread runs the given frame; messages of one frame keep their order.
void ScheduleKey(std::uint64_t frame, KeyMessage message);
// A first key-down (up false) or a key-up (up true).
void ScheduleKey(std::uint64_t frame, DWORD key, bool up);
// Delivers a key message from the keyboard thread now and waits for it.
void SendKey(DWORD key, bool up);

bool KeyboardHandlerRegistered();
// Runs n game frames: each runs the script thread until its next scriptWait.
void RunFrames(int n);
// The frame being run, or the next one between RunFrames calls (from 0).
std::uint64_t CurrentFrame();

// The screen: what the menu's drawing natives put on it. A colour component
// is kept as the 32-bit integer that was pushed; the game uses 0 to 255.
struct Color {
  int red, green, blue, alpha;
};

// Text that a game string from 0xFA925AC00EB830B9 did not name (stale, made
// for an earlier call, or never made) is recorded as this.
extern const char kNotAGameString[];

// 0xD79334A4BB99BAD1 at the top-left corner (x, y), in the style set by the
// style natives since the previous text (the game's defaults where none was).
struct DrawnText {
  float x, y, scale;
  Color color;
  std::string text;
  // All four style natives (scale, colour, 0xBE5261939FBECB8C, 0x1BE39DBAA7263CA5)
  // were called since the previous text.
  bool styled;
  // 0xBE5261939FBECB8C was passed a nonzero value: x is the text's centre.
  bool centred;
  // 0x1BE39DBAA7263CA5 was passed a nonzero value.
  bool shadowed;
};

// 0x405224591DF02025: a filled rectangle of that size centred on (x, y).
struct DrawnRect {
  float x, y, width, height;
  Color color;
};

// 0xCEDBF17EFCC0E4A4 with both argument blocks as the game read them.
struct PostedNotification {
  int ms;
  std::string text;
  unsigned char durationBlock[60];
  unsigned char textBlock[16];
};

// 0x67C540AA08E4A6F5, the playing call.
struct PlayedSound {
  std::string name;
  std::string set;
};

using Drawing = std::variant<DrawnText, DrawnRect, PostedNotification, PlayedSound>;

// Every drawing call of one frame, in call order.
struct ScreenFrame {
  std::vector<Drawing> calls;

  template <typename T>
  std::vector<T> All() const {
    std::vector<T> found;
    for (const Drawing& call : calls) {
      if (const T* item = std::get_if<T>(&call)) found.push_back(*item);
    }
    return found;
  }
  std::vector<DrawnText> Texts() const { return All<DrawnText>(); }
  std::vector<DrawnRect> Rects() const { return All<DrawnRect>(); }
  std::vector<PostedNotification> Notifications() const { return All<PostedNotification>(); }
  std::vector<PlayedSound> Sounds() const { return All<PlayedSound>(); }
};

using ScreenObserver = std::function<void(std::uint64_t frame, const Drawing& drawing)>;

// What was drawn in a frame, kept while recording is on; ClearCalls clears it too.
ScreenFrame Drawn(std::uint64_t frame);
// Sees every drawing call as it is made, whether or not recording is on.
void SetScreenObserver(ScreenObserver observer);

}  // namespace host
