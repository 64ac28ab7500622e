// The substitute host: the game's stand-in on Linux. The plugin reaches it only
// through the 13 host functions (src/core/host_api.h); this header is the
// control side that the runner and the tests use to play the game's part.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// Every call is recorded while recording is on (the default).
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

// Runs before the script thread runs each frame (the runner sets the clock here).
void SetFrameHook(FrameHook hook);
// Schedules a key message for delivery from the keyboard thread before the
// script thread runs the given frame.
void ScheduleKey(std::uint64_t frame, DWORD key, bool up);
// Delivers a key message from the keyboard thread now and waits for it.
void SendKey(DWORD key, bool up);

bool KeyboardHandlerRegistered();
// Runs n game frames: each runs the script thread until its next scriptWait.
void RunFrames(int n);

}  // namespace host
