#include "framework/notifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "framework/temp_thread.h"
#include "platform/thread.h"

namespace brevlin {
namespace {

std::vector<std::string> gHeard;

struct Listener : Poster {
  explicit Listener(std::string n) : name(std::move(n)) {}
  void receive(const Notification& n) override {
    gHeard.push_back(name + ":" + std::to_string(n.code));
    // An answer to 15 is a nested broadcast of 16 and then 20.
    if (answers && n.code == 15) {
      broadcastCode(16);
      broadcastCode(20);
    }
  }
  std::string name;
  bool answers = false;
};

size_t entriesOf(const Poster* p) {
  const auto& list = registeredPosters();
  return static_cast<size_t>(std::count(list.begin(), list.end(), p));
}

TEST(PosterTest, RegistryFollowsTheObjectsLives) {
  const size_t before = registeredPosters().size();
  {
    Listener a("a");
    Listener copy(a);
    EXPECT_EQ(entriesOf(&a), 1u);
    EXPECT_EQ(entriesOf(&copy), 1u);
    copy = a;  // assignment registers nothing again
    EXPECT_EQ(entriesOf(&copy), 1u);
    EXPECT_EQ(registeredPosters().size(), before + 2);
  }
  EXPECT_EQ(registeredPosters().size(), before);
}

TEST(PosterTest, BroadcastWithoutPostersDoesNothing) {
  gHeard.clear();
  broadcastCode(9);
  EXPECT_TRUE(gHeard.empty());
}

TEST(PosterTest, NestedBroadcastsRunToCompletionBeforeTheNextReceiver) {
  gHeard.clear();
  Listener first("first");
  Listener manager("manager");
  manager.answers = true;
  Listener last("last");
  Notification n;
  n.code = 15;
  n.text = u"account";
  broadcast(n);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"first:15", "manager:15", "first:16", "manager:16", "last:16",
                                              "first:20", "manager:20", "last:20", "last:15"}));
}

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
