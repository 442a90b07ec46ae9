#include "framework/temp_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/thread.h"

namespace brevlin {
namespace {

class CountingWorker : public TempThread {
 public:
  void run() override {
    ++runs;
    while (!release) platform::sleepMs(1);
  }
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
};

TEST(TempThreadTest, StartsOnceAtATimeAndCanBeRestartedAfterItEnded) {
  CountingWorker w;
  EXPECT_TRUE(w.isFinished());  // never started
  ASSERT_TRUE(w.start());
  EXPECT_FALSE(w.start());  // running: no second thread
  EXPECT_TRUE(w.isRunning());
  w.release = true;
  while (!w.isFinished()) platform::sleepMs(1);
  EXPECT_FALSE(w.hasHandle());
  EXPECT_EQ(w.runs, 1);
  ASSERT_TRUE(w.start());
  while (!w.isFinished()) platform::sleepMs(1);
  EXPECT_EQ(w.runs, 2);
}

}  // namespace
}  // namespace brevlin
