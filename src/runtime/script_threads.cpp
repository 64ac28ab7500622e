// The threads' schedule: a list for the next frame and a heap of timed waits.
// A cancelled or finished thread is dropped from the map at once and from
// the list or heap when its turn comes, so that ending one costs nothing there.
#include "runtime/script_threads.h"

#include <algorithm>

#include "platform/win32.h"

std::uint64_t GameTicks() {
  static std::uint32_t last = GetTickCount();
  static std::uint64_t wide = last;
  std::uint32_t now = GetTickCount();
  wide += static_cast<std::uint32_t>(now - last);
  last = now;
  return wide;
}

bool ScriptThreads::Later(const Timed& a, const Timed& b) {
  if (a.wakeTick != b.wakeTick) return a.wakeTick > b.wakeTick;
  return a.order > b.order;
}

ScriptThreads::Id ScriptThreads::Add(int ref) {
  Id id = ++lastId;
  threads[id] = ref;
  nextFrame.push_back(id);
  return id;
}

int ScriptThreads::Remove(Id id) {
  auto found = threads.find(id);
  if (found == threads.end()) return -1;
  int ref = found->second;
  threads.erase(found);
  return ref;
}

int ScriptThreads::RefOf(Id id) const {
  auto found = threads.find(id);
  return found == threads.end() ? -1 : found->second;
}

void ScriptThreads::WaitFrame(Id id) { nextFrame.push_back(id); }

void ScriptThreads::WaitUntil(Id id, std::uint64_t wakeTick) {
  timed.push_back({wakeTick, ++waits, id});
  std::push_heap(timed.begin(), timed.end(), Later);
}

void ScriptThreads::TakeDue(std::uint64_t now, std::vector<Id>& due) {
  due.clear();
  for (Id id : nextFrame) {
    if (Alive(id)) due.push_back(id);
  }
  nextFrame.clear();
  while (!timed.empty() && timed.front().wakeTick <= now) {
    Id id = timed.front().id;
    std::pop_heap(timed.begin(), timed.end(), Later);
    timed.pop_back();
    if (Alive(id)) due.push_back(id);
  }
}

std::vector<int> ScriptThreads::Clear() {
  std::vector<int> refs;
  refs.reserve(threads.size());
  for (const auto& thread : threads) refs.push_back(thread.second);
  threads.clear();
  nextFrame.clear();
  timed.clear();
  return refs;
}
