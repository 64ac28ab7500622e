// PluginLock, PluginWake and PluginThread (plugin_thread.h).
#include "core/plugin_thread.h"

#include <chrono>
#include <exception>

#if defined(_WIN32)

namespace {
constexpr DWORD kStartWaitMs = 10000;
}  // namespace

void PluginLock::Lock() { AcquireSRWLockExclusive(&lock); }
void PluginLock::Unlock() { ReleaseSRWLockExclusive(&lock); }

void PluginWake::Wait() { SleepConditionVariableSRW(&condition, &lock.lock, INFINITE, 0); }
void PluginWake::WaitFor(std::int64_t ms) {
  SleepConditionVariableSRW(&condition, &lock.lock, static_cast<DWORD>(ms), 0);
}
void PluginWake::All() { WakeAllConditionVariable(&condition); }

DWORD WINAPI PluginThread::Run(LPVOID self) {
  auto* thread = static_cast<PluginThread*>(self);
  SetEvent(thread->startedEvent);
  thread->body(thread->context);
  // The object may be gone once doneEvent is set: the handles are read
  // first, and setting the event and parking are one call.
  HANDLE done = thread->doneEvent;
  HANDLE parked = thread->parkedEvent;
  SignalObjectAndWait(done, parked, INFINITE, FALSE);
  return 0;
}

bool PluginThread::Start(Body runs, void* with) {
  body = runs;
  context = with;
  startedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  parkedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  bool started = thread != nullptr && WaitForSingleObject(startedEvent, kStartWaitMs) == WAIT_OBJECT_0;
  CloseHandle(startedEvent);
  return started;
}

bool PluginThread::Join(std::uint32_t waitMs) {
  bool done = WaitForSingleObject(doneEvent, waitMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (done) CloseHandle(doneEvent);
  return done;
}

#else

void PluginLock::Lock() { lock.lock(); }
void PluginLock::Unlock() { lock.unlock(); }

void PluginWake::Wait() {
  std::unique_lock<std::mutex> held(lock.lock, std::adopt_lock);
  condition.wait(held);
  held.release();
}

void PluginWake::WaitFor(std::int64_t ms) {
  std::unique_lock<std::mutex> held(lock.lock, std::adopt_lock);
  condition.wait_for(held, std::chrono::milliseconds(ms));
  held.release();
}

void PluginWake::All() { condition.notify_all(); }

bool PluginThread::Start(Body body, void* context) {
  try {
    thread = std::thread([body, context] { body(context); });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool PluginThread::Join(std::uint32_t) {
  if (thread.joinable()) thread.join();
  return true;
}

#endif
