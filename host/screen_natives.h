// The screen's side of the host's native table: the ten natives the menu
// draws, posts and plays with, for host.cpp's nativeCall.
#pragma once

#include <cstdint>

namespace host {

// Called at the start of every native call, handled here or not: a game
// string is good for the one call after the call that made it.
void CountNativeCall();
bool IsScreenNative(std::uint64_t hash);
// Runs the native when it is one of the screen's and returns true; it writes
// the words of the result that the game writes and no others.
bool CallScreenNative(std::uint64_t hash, const std::uint64_t* slots, int count, std::uint64_t* result,
                      std::uint64_t frame, bool recording);
void ClearScreen();

}  // namespace host
