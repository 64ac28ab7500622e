// A lock, its wake-up and a thread of the plugin's own, made so that a
// shutdown under Windows' loader lock can end them. On Windows they are the
// system's own (a slim lock, a condition variable, a thread made with
// CreateThread): the C++ runtime's thread takes locks of its own when it
// ends, which would wait on the loader's lock in turn. Elsewhere they are the
// standard library's.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

class PluginLock {
 public:
  void Lock();
  void Unlock();

 private:
  friend class PluginWake;
#if defined(_WIN32)
  SRWLOCK lock = SRWLOCK_INIT;
#else
  std::mutex lock;
#endif
};

// Holds the lock for its scope.
class PluginLocked {
 public:
  explicit PluginLocked(PluginLock& lock) : lock(lock) { lock.Lock(); }
  ~PluginLocked() { lock.Unlock(); }
  PluginLocked(const PluginLocked&) = delete;
  PluginLocked& operator=(const PluginLocked&) = delete;

 private:
  PluginLock& lock;
};

class PluginWake {
 public:
  explicit PluginWake(PluginLock& lock) : lock(lock) {}
  // Under the lock, which is released while waiting.
  void Wait();
  void WaitFor(std::int64_t ms);
  void All();

 private:
  PluginLock& lock;
#if defined(_WIN32)
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
#else
  std::condition_variable condition;
#endif
};

class PluginThread {
 public:
  using Body = void (*)(void* context);

  // Runs body(context) on a new thread and waits until it runs: on Windows a
  // thread that has not started yet needs the loader's lock to start, so at
  // shutdown it could never answer. False when no thread could be made.
  bool Start(Body body, void* context);
  // After the body has been told to return: true once it has, and then the
  // object that holds this one may go. Linux joins the thread. On Windows
  // this runs under the loader's lock, where waiting for a thread to end never
  // returns (its exit needs that lock), and the plugin may be unloaded right
  // after: the body's return is waited for at most waitMs, and the thread
  // then parks in one system call, running no more of the plugin's code,
  // until the process ends.
  bool Join(std::uint32_t waitMs);

 private:
#if defined(_WIN32)
  static DWORD WINAPI Run(LPVOID self);
  Body body = nullptr;
  void* context = nullptr;
  HANDLE thread = nullptr;
  HANDLE startedEvent = nullptr;
  HANDLE doneEvent = nullptr;
  HANDLE parkedEvent = nullptr;  // never set: the parked thread waits on it
#else
  std::thread thread;
#endif
};
