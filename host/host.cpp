// The substitute host's implementation of the 13 host functions and its
// control side: the script thread with its per-frame hand-over, the keyboard
// thread, the native table with its call record, the world pools. The screen
// natives live in screen.cpp.
#include "host/host.h"
#include "host/screen_natives.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

// On Windows the module definition file (ScriptHookRDR2.def) decides the
// exported names: the real host's decorated ones.
#if defined(_WIN32)
#define HOST_EXPORT extern "C"
#else
#define HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace host {
namespace {

constexpr int kMaxSlots = kHostMaxArgumentSlots;

// What the result area holds before a handled native writes its result: the
// game writes only the bytes of the result's type and leaves the rest as it
// was, so the host leaves a pattern there that differs from call to call.
std::uint64_t ResultPattern(std::uint64_t call) {
  std::uint64_t pattern = 0xA5A5A5A5A5A5A5A5ull ^ (call * 0x9E3779B97F4A7C15ull);
  return pattern == 0 ? 1 : pattern;
}

// Heap-allocated and never destroyed: a script thread parked by
// scriptUnregister waits on these until the process ends.
struct State {
  std::mutex lock;
  std::condition_variable turnChanged;
  bool scriptTurn = false;
  bool scriptStarted = false;
  bool scriptRegistered = false;
  bool scriptEnded = false;
  ScriptMain entry = nullptr;
  std::thread::id scriptThread;
  std::thread::id allowedThread;
#if defined(_WIN32)
  // As the real host does, the script runs on a fiber of the thread that
  // runs the frames, which switches to it once per frame.
  void* frameFiber = nullptr;
  void* scriptFiber = nullptr;
  std::thread::id frameThread;
  bool inScriptFiber = false;  // changed only by the frame thread
#endif
  std::uint64_t frame = 0;
  FrameHook frameHook;

  std::mutex keyLock;
  KeyboardHandler keyboardHandler = nullptr;
  std::multimap<std::uint64_t, KeyMessage> scheduledKeys;

  std::map<std::uint64_t, NativeHandler> natives;
  bool recording = true;
  std::vector<NativeCall> calls;
  CallObserver observer;
  int foreignCalls = 0;
  std::uint64_t pendingHash = 0;
  std::array<std::uint64_t, kMaxSlots> slots{};
  int slotCount = 0;
  int overflowedSlots = 0;
  std::array<std::uint64_t, 4> result{};
  std::uint64_t callCount = 0;

  std::map<Pool, std::vector<int>> pools;
  std::map<Pool, int> lastCapacity;
  int gameVersion = 10;
  std::size_t scriptStackBytes = 0;
};

State& S() {
  static State* state = new State;
  return *state;
}

// The keyboard thread delivers one message at a time and reports completion.
class KeyboardThread {
 public:
  void Deliver(KeyMessage message) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    queue_.push_back(message);
    ++posted_;
    std::uint64_t mine = posted_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return delivered_ >= mine; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [&] { return !queue_.empty(); });
      KeyMessage message = queue_.front();
      queue_.pop_front();
      guard.unlock();
      KeyboardHandler handler;
      {
        std::lock_guard<std::mutex> keys(S().keyLock);
        handler = S().keyboardHandler;
      }
      if (handler != nullptr) {
        handler(message.key, 1, 0, FALSE, FALSE, message.wasDownBefore ? TRUE : FALSE, message.up ? TRUE : FALSE);
      }
      guard.lock();
      ++delivered_;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<KeyMessage> queue_;
  std::uint64_t posted_ = 0;
  std::uint64_t delivered_ = 0;
  std::thread thread_;
};

KeyboardThread& Keyboard() {
  static KeyboardThread* keyboard = new KeyboardThread;
  return *keyboard;
}

#if defined(_WIN32)
void WINAPI ScriptFiberBody(void* entry) {
  reinterpret_cast<ScriptMain>(entry)();
  // A correct plugin never gets here: its entry loops forever.
  S().scriptEnded = true;
  for (;;) SwitchToFiber(S().frameFiber);
}

bool OnScriptThread() {
  State& s = S();
  return s.inScriptFiber && std::this_thread::get_id() == s.frameThread;
}
#else
void ScriptThreadBody(ScriptMain entry) {
  // Wait until the host has recorded this thread as the script thread.
  { std::lock_guard<std::mutex> started(S().lock); }
  entry();
  // A correct plugin never gets here: its entry loops forever.
  std::lock_guard<std::mutex> guard(S().lock);
  S().scriptEnded = true;
  S().scriptTurn = false;
  S().turnChanged.notify_all();
}

bool OnScriptThread() { return std::this_thread::get_id() == S().scriptThread; }

// The script thread with a stack of the given size, which std::thread cannot
// set: it records itself as the script thread before the plugin's entry runs.
void* SizedScriptThreadBody(void* entry) {
  {
    std::lock_guard<std::mutex> guard(S().lock);
    S().scriptThread = std::this_thread::get_id();
  }
  ScriptThreadBody(reinterpret_cast<ScriptMain>(entry));
  return nullptr;
}

bool StartSizedScriptThread(ScriptMain entry, std::size_t stackBytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, SizedScriptThreadBody, reinterpret_cast<void*>(entry));
  pthread_attr_destroy(&attributes);
  return error == 0;
}
#endif

bool MayCallNatives() {
  State& s = S();
  if (OnScriptThread() || std::this_thread::get_id() == s.allowedThread) return true;
  // OnStop callbacks run on the unloading thread once the script thread is gone.
  return !s.scriptRegistered;
}

}  // namespace

void SetNativeHandler(std::uint64_t hash, NativeHandler handler) { S().natives[hash] = std::move(handler); }

void SetNativeResult(std::uint64_t hash, std::vector<std::uint64_t> words) {
  words.resize(std::min<size_t>(words.size(), 4));
  SetNativeHandler(hash, [words](const std::uint64_t*, int, std::uint64_t* result) {
    std::copy(words.begin(), words.end(), result);
  });
}

void ClearNatives() { S().natives.clear(); }
void SetRecording(bool on) { S().recording = on; }
std::vector<NativeCall> Calls() { return S().calls; }
void ClearCalls() {
  S().calls.clear();
  ClearScreen();
}
void SetCallObserver(CallObserver observer) { S().observer = std::move(observer); }
int ForeignThreadCalls() { return S().foreignCalls; }
void AllowNativesFromCurrentThread() { S().allowedThread = std::this_thread::get_id(); }
void SetPool(Pool pool, std::vector<int> handles) { S().pools[pool] = std::move(handles); }
int LastPoolCapacity(Pool pool) { return S().lastCapacity[pool]; }
void SetGameVersion(int version) { S().gameVersion = version; }
void SetScriptStackBytes(std::size_t bytes) { S().scriptStackBytes = bytes; }
void SetFrameHook(FrameHook hook) { S().frameHook = std::move(hook); }

void ScheduleKey(std::uint64_t frame, KeyMessage message) {
  std::lock_guard<std::mutex> guard(S().keyLock);
  S().scheduledKeys.emplace(frame, message);
}

void ScheduleKey(std::uint64_t frame, DWORD key, bool up) { ScheduleKey(frame, KeyMessage{key, up, up}); }

void SendKey(DWORD key, bool up) { Keyboard().Deliver(KeyMessage{key, up, up}); }

bool KeyboardHandlerRegistered() {
  std::lock_guard<std::mutex> guard(S().keyLock);
  return S().keyboardHandler != nullptr;
}

namespace {

void DeliverScheduledKeys(std::uint64_t frame) {
  std::vector<KeyMessage> due;
  {
    std::lock_guard<std::mutex> guard(S().keyLock);
    auto range = S().scheduledKeys.equal_range(frame);
    for (auto it = range.first; it != range.second; ++it) due.push_back(it->second);
    S().scheduledKeys.erase(range.first, range.second);
  }
  for (const KeyMessage& message : due) Keyboard().Deliver(message);
}

#if defined(_WIN32)
// Switches to the script's fiber for one frame; it switches back in scriptWait.
void RunScriptFrame() {
  State& s = S();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.scriptRegistered || s.scriptEnded || s.entry == nullptr) return;
  }
  if (s.scriptFiber == nullptr) {
    s.frameThread = std::this_thread::get_id();
    s.frameFiber = ConvertThreadToFiber(nullptr);
    // A stack of the given size is reserved as such, as a game's fiber has.
    s.scriptFiber = s.scriptStackBytes == 0
                        ? CreateFiber(0, ScriptFiberBody, reinterpret_cast<void*>(s.entry))
                        : CreateFiberEx(0, s.scriptStackBytes, 0, ScriptFiberBody, reinterpret_cast<void*>(s.entry));
    if (s.frameFiber == nullptr || s.scriptFiber == nullptr) {
      std::fprintf(stderr, "substitute host: cannot create the script fiber (%lu)\n", GetLastError());
      s.scriptEnded = true;
      return;
    }
    s.scriptStarted = true;
  }
  s.inScriptFiber = true;
  SwitchToFiber(s.scriptFiber);
  s.inScriptFiber = false;
}
#else
// Gives the script thread its turn for one frame and waits until it yields.
void RunScriptFrame() {
  State& s = S();
  std::unique_lock<std::mutex> guard(s.lock);
  if (!s.scriptRegistered || s.scriptEnded || s.entry == nullptr) return;
  s.scriptTurn = true;
  if (!s.scriptStarted) {
    s.scriptStarted = true;
    if (s.scriptStackBytes != 0) {
      if (!StartSizedScriptThread(s.entry, s.scriptStackBytes)) {
        std::fprintf(stderr, "substitute host: cannot start the script thread\n");
        s.scriptEnded = true;
        return;
      }
    } else {
      std::thread thread(ScriptThreadBody, s.entry);
      s.scriptThread = thread.get_id();
      thread.detach();
    }
  } else {
    s.turnChanged.notify_all();
  }
  s.turnChanged.wait(guard, [&] { return !s.scriptTurn; });
}
#endif

}  // namespace

void RunFrames(int n) {
  for (int i = 0; i < n; ++i) {
    std::uint64_t frame = S().frame;
    if (S().frameHook) S().frameHook(frame);
    DeliverScheduledKeys(frame);
    RunScriptFrame();
    S().frame = frame + 1;
  }
}

std::uint64_t CurrentFrame() { return S().frame; }

}  // namespace host

using host::S;

HOST_EXPORT void scriptRegister(HMODULE, ScriptMain main) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().entry = main;
  S().scriptRegistered = true;
}

HOST_EXPORT void scriptUnregister(HMODULE) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().scriptRegistered = false;
}

#if defined(_WIN32)
// Back to the frame loop; once unregistered, the fiber is never switched to again.
HOST_EXPORT void scriptWait(DWORD) {
  if (host::OnScriptThread()) SwitchToFiber(S().frameFiber);
}
#else
HOST_EXPORT void scriptWait(DWORD) {
  host::State& s = S();
  std::unique_lock<std::mutex> guard(s.lock);
  if (std::this_thread::get_id() != s.scriptThread) return;
  s.scriptTurn = false;
  s.turnChanged.notify_all();
  // Once unregistered, the script thread is never run again.
  s.turnChanged.wait(guard, [&] { return s.scriptTurn && s.scriptRegistered; });
}
#endif

HOST_EXPORT void keyboardHandlerRegister(KeyboardHandler handler) {
  std::lock_guard<std::mutex> guard(S().keyLock);
  S().keyboardHandler = handler;
}

HOST_EXPORT void keyboardHandlerUnregister(KeyboardHandler handler) {
  std::lock_guard<std::mutex> guard(S().keyLock);
  if (S().keyboardHandler == handler) S().keyboardHandler = nullptr;
}

HOST_EXPORT void nativeInit(UINT64 hash) {
  host::State& s = S();
  if (!host::MayCallNatives()) ++s.foreignCalls;
  s.pendingHash = hash;
  s.slotCount = 0;
}

HOST_EXPORT void nativePush64(UINT64 value) {
  host::State& s = S();
  if (s.slotCount == host::kMaxSlots) {
    ++s.overflowedSlots;
    return;
  }
  s.slots[s.slotCount++] = value;
}

HOST_EXPORT PUINT64 nativeCall() {
  host::State& s = S();
  if (!host::MayCallNatives()) ++s.foreignCalls;
  s.result.fill(0);
  host::CountNativeCall();
  auto handler = s.natives.find(s.pendingHash);
  if (handler != s.natives.end()) {
    s.result.fill(host::ResultPattern(++s.callCount));
    handler->second(s.slots.data(), s.slotCount, s.result.data());
  } else if (host::IsScreenNative(s.pendingHash)) {
    s.result.fill(host::ResultPattern(++s.callCount));
    host::CallScreenNative(s.pendingHash, s.slots.data(), s.slotCount, s.result.data(), s.frame, s.recording);
  }
  if (s.recording || s.observer) {
    host::NativeCall call{s.frame, s.pendingHash, std::vector<std::uint64_t>(s.slots.begin(), s.slots.begin() + s.slotCount)};
    if (s.observer) s.observer(call);
    if (s.recording) s.calls.push_back(std::move(call));
  }
  return s.result.data();
}

namespace {
int FillFromPool(host::Pool pool, int* handles, int capacity) {
  host::State& s = S();
  if (!host::MayCallNatives()) ++s.foreignCalls;
  s.lastCapacity[pool] = capacity;
  const std::vector<int>& all = s.pools[pool];
  int n = std::max(0, std::min<int>(capacity, static_cast<int>(all.size())));
  if (n > 0) std::memcpy(handles, all.data(), sizeof(int) * n);
  return n;
}
}  // namespace

HOST_EXPORT int worldGetAllObjects(int* handles, int capacity) { return FillFromPool(host::Pool::Objects, handles, capacity); }
HOST_EXPORT int worldGetAllPeds(int* handles, int capacity) { return FillFromPool(host::Pool::Peds, handles, capacity); }
HOST_EXPORT int worldGetAllPickups(int* handles, int capacity) { return FillFromPool(host::Pool::Pickups, handles, capacity); }
HOST_EXPORT int worldGetAllVehicles(int* handles, int capacity) { return FillFromPool(host::Pool::Vehicles, handles, capacity); }
HOST_EXPORT int getGameVersion() { return S().gameVersion; }
