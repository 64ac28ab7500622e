// The frame's pass over the scripts, which fetches ahead what their ticks
// read first.
#include "runtime/frame_pass.h"

#include "luajit/state_prefetch.h"

void FramePass::Add(LuaScript* script) {
  if (!fetching) return script->OnTick(clock);
  if (count == kAhead) TickFirst();
  FetchAhead();
  __builtin_prefetch(script);
  waiting[count++] = {script, kObject};
}

void FramePass::Finish() {
  while (count > 0) {
    TickFirst();
    FetchAhead();
  }
}

void FramePass::TickFirst() {
  LuaScript* first = waiting[0].script;
  for (int i = 1; i < count; ++i) waiting[i - 1] = waiting[i];
  --count;
  first->OnTick(clock);
}

// Scripts that do not tick are left alone: the pass reads nothing of their
// states.
void FramePass::FetchAhead() {
  for (int i = 0; i < count; ++i) {
    Waiting& entry = waiting[i];
    if (entry.fetched == kTable) continue;
    entry.fetched = static_cast<Stage>(entry.fetched + 1);
    const LuaScript& script = *entry.script;
    if (!script.enabled || script.tableRef == LuaScript::kNoTable || script.L == nullptr) continue;
    switch (entry.fetched) {
      case kState: PrefetchState(script.L); break;
      case kStack: PrefetchStackAndGlobals(script.L); break;
      case kTable: PrefetchTableInSlot(script.L, LuaScript::kTableSlot); break;
      case kObject: break;
    }
  }
}
