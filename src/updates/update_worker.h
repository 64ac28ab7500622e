// The update worker: one thread of the plugin's own that runs the network part
// of the update checks, one job at a time, so that the script thread (the
// game's main thread) never waits for a server. What a job finds is handed
// back through a queue that the frame loop drains between frames, so that
// everything that touches the plugin's state happens on the script thread,
// in the order the job posted it.
#pragma once

#include <atomic>
#include <functional>

struct UpdateDelivery {
  // Runs on the script thread, between frames.
  std::function<void()> deliver;
  // Optional: runs instead, on the thread that shuts down, when the worker
  // ends before the delivery was made (a download to remove, say).
  std::function<void()> drop;
};

using UpdatePost = std::function<void(UpdateDelivery)>;
// Runs on the worker. Once cancel is set (at shutdown) the job should end
// soon; its transfers watch the flag themselves.
using UpdateJob = std::function<void(const std::atomic<bool>& cancel, const UpdatePost& post)>;

// Script thread only. True from the start of a job until the last of its
// deliveries has been made.
bool UpdateJobRunning();
// Script thread only: hands the job to the worker, which is started by the
// first job (again after a stop). False, with nothing done, while a job runs.
// Should no thread start, the job runs here and now: slow, but nothing lost.
bool StartUpdateJob(UpdateJob job);
// Script thread, between frames: makes the deliveries that arrived, in order.
void DeliverUpdateResults();
// Shutdown: cancels the running transfer, ends the worker (libcurl notices
// within about a second) and drops what was not delivered. On Windows this
// runs under the loader's lock, which the worker never needs to finish.
void StopUpdateWorker();
// At process exit, where the system has already ended the worker's thread
// (perhaps while it held the queue's lock): nothing is taken or joined again.
void AbandonUpdateWorker();
