/*
 * Tests TickTimer's counter wrap and how CommandRunner installs, polls, drops and finishes
 * commands, both those that run on their own thread and those run by polling. The threaded tests
 * hold the worker inside GatedCommand's loop through a shared Gate. That lets the test thread
 * check the runner while the work is still in progress, then release it. The test thread waits by
 * sleeping in one-millisecond steps.
 */
#include "framework/command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "framework/tick_timer.h"
#include "platform/thread.h"

namespace brevlin {
namespace {

TEST(TickTimerTest, CounterWrapGivesTheTrueDifference) {
  TickTimer t;
  // This call leaves lastTick at 2^32 - 256, so the next difference crosses the wrap: from 2^32 -
  // 256 up to 256 is 256 + 256 = 512 ticks in unsigned arithmetic.
  t.elapsed(0xFFFFFFFFu - 255);
  EXPECT_EQ(t.elapsed(256), 512u);
  EXPECT_EQ(t.lastTick, 256u);
}

// A threaded command whose work can be held and observed.
struct Gate {
  // The test sets open to release the worker; the worker sets started and workerThread when run()
  // begins.
  std::atomic<bool> open{false};
  std::atomic<bool> started{false};
  std::atomic<uint64_t> workerThread{0};
};

class GatedCommand : public NetworkCommand {
 public:
  GatedCommand(Gate& g, int32_t outcome, bool honourStop)
      : gate(g), outcome(outcome), honourStop(honourStop) {}
  bool runsOnThread() override { return true; }
  // Spins in 2 ms steps until the gate opens, or, with honourStop, until the runner asks it to
  // stop; result is set only after that, so the runner is not finished while the gate is shut.
  void run() override {
    gate.workerThread = platform::currentThreadId();
    gate.started = true;
    while (!gate.open && !(honourStop && stopRequested)) platform::sleepMs(2);
    result = outcome;
  }
  Gate& gate;
  int32_t outcome;
  bool honourStop;
};

TEST(CommandRunnerTest, EmptyRunnerIsFinishedWithZeroCodes) {
  CommandRunner runner;
  EXPECT_TRUE(runner.isFinished());
  EXPECT_FALSE(runner.hasCommand());
  EXPECT_EQ(runner.currentStateCode(), 0);
  EXPECT_EQ(runner.currentResult(), 0);
  // A null command is refused and leaves the runner empty.
  EXPECT_FALSE(runner.install(nullptr));
  EXPECT_FALSE(runner.hasCommand());
  runner.drop();
}

TEST(CommandRunnerTest, ThreadedCommandRunsOnceOnItsOwnThreadAndIsNeverPolled) {
  Gate gate;
  CommandRunner runner;
  auto* cmd = new GatedCommand(gate, 7, false);
  cmd->stateCode = 4;
  ASSERT_TRUE(runner.install(cmd));
  EXPECT_TRUE(runner.hasThread());
  while (!gate.started) platform::sleepMs(1);
  // A different thread id proves run() went to the runner's thread.
  EXPECT_NE(gate.workerThread.load(), platform::currentThreadId());
  EXPECT_FALSE(runner.isFinished());
  runner.poll();  // must not run the work a second time on this thread
  gate.open = true;
  while (!runner.isFinished()) platform::sleepMs(1);
  EXPECT_EQ(runner.currentResult(), 7);
  EXPECT_EQ(runner.currentStateCode(), 4);
  runner.drop();
  EXPECT_FALSE(runner.hasCommand());
  EXPECT_FALSE(runner.hasThread());
}

TEST(CommandRunnerTest, DropStopsAndWaitsForTheWorker) {
  Gate gate;
  CommandRunner runner;
  auto* cmd = new GatedCommand(gate, 3, true);
  ASSERT_TRUE(runner.install(cmd));
  while (!gate.started) platform::sleepMs(1);
  runner.drop();  // returns only after run() saw stopRequested and ended
  EXPECT_FALSE(runner.hasCommand());
  EXPECT_TRUE(runner.isFinished());
}

TEST(CommandRunnerTest, ThreadedCommandThatNeverSetsResultIsFinishedWithZero) {
  struct Silent : NetworkCommand {
    bool runsOnThread() override { return true; }
    void run() override {}
  };
  CommandRunner runner;
  ASSERT_TRUE(runner.install(new Silent));
  while (!runner.isFinished()) platform::sleepMs(1);
  EXPECT_EQ(runner.currentResult(), 0);
}

TEST(CommandRunnerTest, PolledCommandRunsAtInstallAndOnEveryPoll) {
  struct Counter : NetworkCommand {
    explicit Counter(int& runs) : runs(runs) {}
    bool runsOnThread() override { return false; }
    void begin() override {
      NetworkCommand::begin();
      began = runs == 0;
    }
    void run() override {
      if (++runs == 3) result = 1;
    }
    int& runs;
    bool began = false;
  };
  int runs = 0;
  CommandRunner runner;
  auto* c = new Counter(runs);
  ASSERT_TRUE(runner.install(c));
  EXPECT_TRUE(c->began);  // begin before the first run
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(runner.isFinished());
  // Install already called begin and ran once (runs 1); these two polls make runs 3, which sets
  // result to 1 and finishes.
  runner.poll();
  runner.poll();
  EXPECT_TRUE(runner.isFinished());
  EXPECT_EQ(runner.currentResult(), 1);
}

}  // namespace
}  // namespace brevlin
