// The update worker's thread, its one job slot and the queue of deliveries.
// The worker takes a job from the slot, runs it without the lock, and posts
// its deliveries and then a marker that ends the job; the script thread takes
// the whole queue in one go and makes the deliveries without the lock.
#include "updates/update_worker.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/logging.h"

#include "core/plugin_thread.h"

namespace {

// The queue's lock; the worker's wake-up and thread are the worker's own.
// All three are made so that a shutdown under Windows' loader lock can end them.
PluginLock queueLock;
void Lock() { queueLock.Lock(); }
void Unlock() { queueLock.Unlock(); }

struct Locked : PluginLocked {
  Locked() : PluginLocked(queueLock) {}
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
  Worker() { started = thread.Start(Run, this); }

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
    return thread.Join(kStopWaitMs);
  }

 private:
  // A safety bound only: a cancelled transfer ends within about a second.
  static constexpr std::uint32_t kStopWaitMs = 5000;

  static void Run(void* self) { static_cast<Worker*>(self)->Work(); }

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
  PluginWake wake{queueLock};
  bool stopping = false;
  UpdateJob job;
  std::atomic<bool> cancel{false};
  PluginThread thread;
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
