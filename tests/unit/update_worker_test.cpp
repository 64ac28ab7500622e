// The update worker: jobs run on a thread of their own, one at a time, and
// what they post is delivered on the draining thread in order; a stop
// cancels the job and drops what was not delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "updates/update_worker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Drains as the frame loop does until the job's last delivery; false when
// it has not come in 10 s.
bool AwaitJob() {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (UpdateJobRunning() && Clock::now() < deadline) {
    DeliverUpdateResults();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !UpdateJobRunning();
}

bool WaitFor(const std::atomic<bool>& flag) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!flag.load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag.load();
}

class UpdateWorker : public ::testing::Test {
 protected:
  void TearDown() override { StopUpdateWorker(); }
};

TEST_F(UpdateWorker, OneJobAtATimeDeliveredInOrderOnTheDrainingThread) {
  std::atomic<bool> gate{false};
  std::thread::id jobThread;
  std::vector<std::string> delivered;
  std::vector<std::thread::id> deliveredOn;
  ASSERT_TRUE(StartUpdateJob([&](const std::atomic<bool>&, const UpdatePost& post) {
    jobThread = std::this_thread::get_id();
    WaitFor(gate);
    for (const char* name : {"tags", "database", "finished"}) {
      std::string text = name;
      post(UpdateDelivery{[&, text] {
                            delivered.push_back(text);
                            deliveredOn.push_back(std::this_thread::get_id());
                          },
                          nullptr});
    }
  }));
  EXPECT_TRUE(UpdateJobRunning());
  bool secondRan = false;
  EXPECT_FALSE(StartUpdateJob([&](const std::atomic<bool>&, const UpdatePost&) { secondRan = true; }))
      << "a second job while one runs is refused";
  DeliverUpdateResults();
  EXPECT_TRUE(delivered.empty());

  gate = true;
  ASSERT_TRUE(AwaitJob());
  EXPECT_EQ(delivered, (std::vector<std::string>{"tags", "database", "finished"}));
  EXPECT_NE(jobThread, std::this_thread::get_id()) << "the job ran on the worker";
  for (std::thread::id id : deliveredOn) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FALSE(secondRan);

  // Once the job's deliveries are made, the next job is taken.
  std::atomic<bool> nextRan{false};
  ASSERT_TRUE(StartUpdateJob([&](const std::atomic<bool>&, const UpdatePost&) { nextRan = true; }));
  ASSERT_TRUE(AwaitJob());
  EXPECT_TRUE(nextRan);
}

TEST_F(UpdateWorker, StopCancelsTheJobAndDropsWhatWasNotDelivered) {
  std::atomic<bool> posted{false};
  std::atomic<bool> sawCancel{false};
  int deliveries = 0;
  int drops = 0;
  ASSERT_TRUE(StartUpdateJob([&](const std::atomic<bool>& cancel, const UpdatePost& post) {
    post(UpdateDelivery{[&] { ++deliveries; }, [&] { ++drops; }});
    posted = true;
    // A transfer that never ends by itself: only the cancel ends it.
    while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawCancel = true;
    post(UpdateDelivery{[&] { ++deliveries; }, [&] { ++drops; }});
  }));
  ASSERT_TRUE(WaitFor(posted));
  StopUpdateWorker();
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(deliveries, 0);
  EXPECT_EQ(drops, 2);
  EXPECT_FALSE(UpdateJobRunning());
  DeliverUpdateResults();
  EXPECT_EQ(deliveries, 0) << "nothing dropped is delivered later";

  // A later job starts a new worker.
  bool delivered = false;
  ASSERT_TRUE(StartUpdateJob([&](const std::atomic<bool>& cancel, const UpdatePost& post) {
    if (!cancel.load()) post(UpdateDelivery{[&] { delivered = true; }, nullptr});
  }));
  ASSERT_TRUE(AwaitJob());
  EXPECT_TRUE(delivered);
}

// What a job posted before it failed is still delivered, the failure is an
// ERROR record, and the job ends, so that the next one can run.
TEST_F(UpdateWorker, AJobThatThrowsStillEnds) {
  LogCapture log;
  bool delivered = false;
  ASSERT_TRUE(StartUpdateJob([&](const std::atomic<bool>&, const UpdatePost& post) {
    post(UpdateDelivery{[&] { delivered = true; }, nullptr});
    throw std::runtime_error("out of luck");
  }));
  ASSERT_TRUE(AwaitJob());
  EXPECT_TRUE(delivered);
  EXPECT_EQ(log.Messages(el::Level::Error), std::vector<std::string>{"Update check failed: out of luck"});

  // A delivery that throws is logged too, and the frame loop goes on.
  ASSERT_TRUE(StartUpdateJob([](const std::atomic<bool>&, const UpdatePost& post) {
    post(UpdateDelivery{[] { throw std::runtime_error("bad delivery"); }, nullptr});
  }));
  ASSERT_TRUE(AwaitJob());
  EXPECT_EQ(log.Messages(el::Level::Error).back(), "Update check failed: bad delivery");
}

}  // namespace
