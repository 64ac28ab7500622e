// The update worker's thread, its one job slot and the queue of deliveries.
// The worker takes a job from the slot, runs it without the lock, and posts
// its deliveries and then a marker that ends the job; the script thread takes
// the whole queue in one go and makes the deliveries without the lock.
#include "updates/update_worker.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/logging.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

// The queue's lock and the worker's wake-up. On Windows they are the
// system's own and the thread is made with CreateThread: shutdown runs under
// the loader's lock, and a thread of the C++ runtime takes locks of its own
// when it ends, which would wait on the loader's lock in turn.
#if defined(_WIN32)
SRWLOCK queueLock = SRWLOCK_INIT;
void Lock() { AcquireSRWLockExclusive(&queueLock); }
void Unlock() { ReleaseSRWLockExclusive(&queueLock); }

class Wake {
 public:
  // Under the lock; releases it while waiting.
  void Wait() { SleepConditionVariableSRW(&condition, &queueLock, INFINITE, 0); }
  void All() { WakeAllConditionVariable(&condition); }

 private:
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};
#else
std::mutex queueLock;
void Lock() { queueLock.lock(); }
void Unlock() { queueLock.unlock(); }

class Wake {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(queueLock, std::adopt_lock);
    condition.wait(lock);
    lock.release();
  }
  void All() { condition.notify_all(); }

 private:
  std::condition_variable condition;
};
#endif

struct Locked {
  Locked() { Lock(); }
  ~Locked() { Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Under queueLock.
std::vector<UpdateDelivery> deliveries;
// Set whenever deliveries is not empty, so that a frame without news takes
// no lock.
std::atomic<bool> delivered{false};
// The script thread's own: a job runs or has deliveries to come.
bool jobOpen = false;
// Set at process exit: the system ended the worker, perhaps inside the lock.
bool abandoned = false;

void Post(UpdateDelivery delivery) {
  Locked lock;
  deliveries.push_back(std::move(delivery));
  delivered.store(true, std::memory_order_release);
}

// The last delivery of every job.
UpdateDelivery JobEnd() {
  return UpdateDelivery{[] { jobOpen = false; }, nullptr};
}

// A job that throws still ends; what it had posted stays posted.
void RunJob(const UpdateJob& job, const std::atomic<bool>& cancel) {
  try {
    job(cancel, Post);
  } catch (const std::exception& error) {
    std::string what = error.what();
    Post(UpdateDelivery{[what] { LOG(ERROR) << "Update check failed: " << what; }, nullptr});
  } catch (...) {
    Post(UpdateDelivery{[] { LOG(ERROR) << "Update check failed"; }, nullptr});
  }
  Post(JobEnd());
}

class Worker {
 public:
  Worker() { StartThread(); }

  bool Started() const { return started; }

  // Under queueLock: false while the slot is taken.
  bool Offer(UpdateJob offered) {
    if (job) return false;
    job = std::move(offered);
    wake.All();
    return true;
  }

  // Returns whether the worker is done with this object. On Windows this
  // runs under the loader's lock, where waiting for a thread to end never
  // returns (its exit needs that lock), and the plugin may be unloaded right
  // after: the worker reports that it is done and parks in one system call,
  // so that it runs no more of the plugin's code until the process ends.
  bool Stop() {
    {
      Locked lock;
      stopping = true;
      cancel.store(true, std::memory_order_release);
      wake.All();
    }
#if defined(_WIN32)
    bool done = WaitForSingleObject(doneEvent, kStopWaitMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (done) CloseHandle(doneEvent);
    return done;
#else
    thread.join();
    return true;
#endif
  }

 private:
#if defined(_WIN32)
  static constexpr DWORD kStartWaitMs = 10000;
  // A safety bound only: a cancelled transfer ends within about a second.
  static constexpr DWORD kStopWaitMs = 5000;

  static DWORD WINAPI Run(LPVOID self) {
    auto* worker = static_cast<Worker*>(self);
    SetEvent(worker->startedEvent);
    worker->Work();
    // The object may be gone once doneEvent is set: the handles are read
    // first, and setting the event and parking are one call.
    HANDLE done = worker->doneEvent;
    HANDLE parked = worker->parkedEvent;
    SignalObjectAndWait(done, parked, INFINITE, FALSE);
    return 0;
  }
  // Waits until the thread runs: a thread that has not started yet needs the
  // loader's lock to start, so at shutdown it could never answer.
  void StartThread() {
    startedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    doneEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    parkedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    started = thread != nullptr && WaitForSingleObject(startedEvent, kStartWaitMs) == WAIT_OBJECT_0;
    CloseHandle(startedEvent);
  }
  HANDLE thread = nullptr;
  HANDLE startedEvent = nullptr;
  HANDLE doneEvent = nullptr;
  HANDLE parkedEvent = nullptr;  // never set: the parked worker waits on it
#else
  void StartThread() {
    try {
      thread = std::thread([this] { Work(); });
      started = true;
    } catch (const std::exception&) {
      started = false;
    }
  }
  std::thread thread;
#endif

  void Work() {
    Locked lock;
    while (!stopping) {
      if (!job) {
        wake.Wait();
        continue;
      }
      UpdateJob taken = std::move(job);
      job = nullptr;
      Unlock();
      RunJob(taken, cancel);
      Lock();
    }
  }

  bool started = false;
  Wake wake;
  bool stopping = false;
  UpdateJob job;
  std::atomic<bool> cancel{false};
};

// Made by the first job and ended at shutdown; a process that ends without a
// shutdown leaves it to the system rather than to a destructor that would end
// the process over a running thread.
Worker* TheWorker = nullptr;

// Runs each delivery as one step: nothing it throws reaches the frame loop.
void Deliver(UpdateDelivery& delivery) {
  try {
    if (delivery.deliver) delivery.deliver();
  } catch (const std::exception& error) {
    LOG(ERROR) << "Update check failed: " << error.what();
  } catch (...) {
    LOG(ERROR) << "Update check failed";
  }
}

void Drop(UpdateDelivery& delivery) {
  try {
    if (delivery.drop) delivery.drop();
  } catch (...) {
  }
}

std::vector<UpdateDelivery> TakeDeliveries() {
  std::vector<UpdateDelivery> taken;
  Locked lock;
  taken.swap(deliveries);
  delivered.store(false, std::memory_order_release);
  return taken;
}

}  // namespace

bool UpdateJobRunning() { return jobOpen; }

bool StartUpdateJob(UpdateJob job) {
  if (jobOpen || abandoned) return false;
  if (TheWorker == nullptr) {
    auto* worker = new Worker;
    if (!worker->Started()) {
      // Kept, not deleted: on Windows a thread that answered too late may
      // still start and read it.
      jobOpen = true;
      std::atomic<bool> never{false};
      RunJob(job, never);
      return true;
    }
    TheWorker = worker;
  }
  Locked lock;
  jobOpen = TheWorker->Offer(std::move(job));
  return jobOpen;
}

void DeliverUpdateResults() {
  if (!delivered.load(std::memory_order_acquire)) return;
  for (UpdateDelivery& delivery : TakeDeliveries()) Deliver(delivery);
}

void StopUpdateWorker() {
  if (abandoned) return;
  if (TheWorker != nullptr) {
    // A worker that did not answer in time may still read its object.
    if (TheWorker->Stop()) delete TheWorker;
    TheWorker = nullptr;
  }
  for (UpdateDelivery& delivery : TakeDeliveries()) Drop(delivery);
  jobOpen = false;
}

void AbandonUpdateWorker() {
  abandoned = true;
  TheWorker = nullptr;
  delivered.store(false, std::memory_order_release);
}
