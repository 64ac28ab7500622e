// Opens a FIFO for writing once a grace period has passed, so that a reader
// which blocks on it wakes up (and its test fails on what it did) instead of
// hanging the test run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class FifoWatchdog {
 public:
  FifoWatchdog(std::string path, std::chrono::milliseconds grace)
      : path_(std::move(path)), grace_(grace), thread_([this] { Watch(); }) {}
  ~FifoWatchdog() {
    done_ = true;
    thread_.join();
  }
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

 private:
  static constexpr std::chrono::milliseconds kStep{100};

  void Watch() {
    for (auto waited = std::chrono::milliseconds(0); waited < grace_ && !done_; waited += kStep) {
      std::this_thread::sleep_for(kStep);
    }
    while (!done_) {
      int descriptor = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (descriptor >= 0) close(descriptor);
      std::this_thread::sleep_for(kStep);
    }
  }

  std::string path_;
  std::chrono::milliseconds grace_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};
