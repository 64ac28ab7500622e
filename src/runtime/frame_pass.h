// The frame's pass over the scripts: ticks them in the order given, each
// starting at the clock reading that ended the one before, and fetches
// ahead what the next scripts' ticks read first. With hundreds of scripts
// nothing of a script is still in the cache from the last frame, and each
// tick would otherwise wait on a chain of misses: the script's object, its
// state, the state's stack and the callback table in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/lua_script.h"

class FramePass {
 public:
  // clock holds the last reading and is moved on by every tick; scripts is
  // how many the pass will be given.
  FramePass(std::int64_t& clock, std::size_t scripts) : clock(clock), fetching(scripts >= kFetchingFrom) {}
  FramePass(const FramePass&) = delete;
  FramePass& operator=(const FramePass&) = delete;

  // Ticks the script: while fetching ahead, once kAhead scripts have come
  // after it, or at Finish; otherwise at once.
  void Add(LuaScript* script);
  // Ticks the scripts still waiting.
  void Finish();

 private:
  // How many scripts wait for their tick while the pass fetches ahead for
  // them: one stage per tick, the object when the script comes, then its
  // state, its stack and its table, so that each stage reads only lines that
  // the stage before has had a tick to fetch.
  static constexpr int kAhead = 4;
  // A few scripts stay in the cache from one frame to the next, and for
  // them fetching ahead costs more than it saves: measured with empty
  // OnTicks, it costs 10 scripts a seventh of their frame, breaks about even
  // at 100 and saves 300 a quarter.
  static constexpr std::size_t kFetchingFrom = 64;
  enum Stage { kObject, kState, kStack, kTable };
  struct Waiting {
    LuaScript* script;
    Stage fetched;
  };

  void TickFirst();
  // Every waiting script moves one stage on.
  void FetchAhead();

  std::int64_t& clock;
  const bool fetching;
  Waiting waiting[kAhead] = {};
  int count = 0;
};
