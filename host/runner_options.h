// Command-line options of tarvik-host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/key_hold.h"
#include "host/typed_text.h"
#include "platform/win32.h"

struct KeyPress {
  DWORD key;
  std::uint64_t frame;
};

// A native's fixed result: up to four 64-bit words (a Vector3 takes three).
struct NativeResult {
  std::uint64_t hash;
  std::vector<std::uint64_t> words;
};

// A picture of one frame's drawing.
struct Screenshot {
  std::uint64_t frame;
  std::string file;
};

struct RunnerOptions {
  std::string plugin;
  int frames = 300;
  DWORD frameMs = 16;
  std::vector<KeyPress> presses;
  std::vector<KeyHold> holds;
  // Text typed at a frame, its escapes read.
  std::vector<TypedText> typed;
  std::string traceFile;
  std::vector<NativeResult> results;
  int gameVersion = 10;
  std::size_t scriptStackBytes = 0;  // zero: the system's default
  std::string screenDumpFile;
  std::vector<Screenshot> screenshots;
  bool help = false;
  // --unload exit: the process ends with the plugin loaded, as a game does
  // that quits, so its entry runs for process detach with reserved set and
  // no other thread left.
  bool exitWithPlugin = false;
  // --debug: the plugin's debugger server on, frames in real time, and
  // without --frames no end but the process's.
  bool debug = false;
  bool framesGiven = false;
  // When set, only the editor definitions are written there; no frame runs.
  std::string definitionsDir;
};

extern const char kRunnerUsage[];

// False with a message for a flag that is unknown, lacks its value or has a
// bad one. --help sets help and stops there.
bool ParseRunnerOptions(int argc, char** argv, RunnerOptions& options, std::string& error);

// A native result value: decimal or 0x-hex 64-bit integer, a float with a
// decimal point (its 32-bit pattern in the low half), or vec:X,Y,Z.
bool ParseNativeResultValue(const std::string& text, std::vector<std::uint64_t>& words);
