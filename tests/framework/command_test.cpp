#include "framework/command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "core/text.h"
#include "framework/fake_ticks.h"
#include "platform/thread.h"

namespace brevlin {
namespace {

using test::FakeTicks;

// The cross-thread part of a record, as the commands reach it.
using DemoRecord = TransferProgress;

std::u16string textOf(int32_t id) { return u"text " + decimal(id); }

class StringsInstalled : public ::testing::Test {
 protected:
  StringsInstalled() { setStringLoader(&textOf); }
  ~StringsInstalled() override { setStringLoader(nullptr); }
};

TEST(TickTimerTest, CounterWrapGivesTheTrueDifference) {
  TickTimer t;
  t.elapsed(0xFFFFFFFFu - 255);
  EXPECT_EQ(t.elapsed(256), 512u);
  EXPECT_EQ(t.lastTick, 256u);
}

// One row per timed state: how many 1000 ms ticks after its install it
// finishes, with which result, and which status text it shows.
struct TimedCase {
  const char* name;
  std::function<NetworkCommand*(DemoRecord*)> make;
  int ticksToFinish;
  int32_t expiryResult;
  std::u16string status;
  std::u16string progressAfterInstall = u"";
};

class TimedStateTest : public StringsInstalled, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(TimedStateTest, FinishesOnTheTickAfterItsDelayWithItsResult) {
  FakeTicks ticks;
  DemoRecord rec;
  rec.setStatusText(u"old");
  rec.setProgressText(u"old progress");
  CommandRunner runner;
  ASSERT_TRUE(runner.install(GetParam().make(&rec)));
  EXPECT_EQ(rec.statusText(), GetParam().status);
  EXPECT_EQ(rec.progressText(), GetParam().progressAfterInstall);
  for (int tick = 1; tick < GetParam().ticksToFinish; ++tick) {
    ticks.advance(1000);
    runner.poll();
    ASSERT_FALSE(runner.isFinished()) << "tick " << tick;
  }
  ticks.advance(1000);
  runner.poll();
  EXPECT_TRUE(runner.isFinished());
  EXPECT_EQ(runner.currentResult(), GetParam().expiryResult);
  EXPECT_EQ(runner.currentStateCode(), 42);
}

template <class C>
std::function<NetworkCommand*(DemoRecord*)> ftpState() {
  return [](DemoRecord* r) {
    auto* c = new C;
    c->stateCode = 42;
    c->progress = r;
    return c;
  };
}

template <class C, class... Args>
std::function<NetworkCommand*(DemoRecord*)> httpState(Args... args) {
  return [=](DemoRecord* r) {
    auto* c = new C(args...);
    c->stateCode = 42;
    c->progress = r;
    return c;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Instances, TimedStateTest,
    ::testing::Values(TimedCase{"ShownOnce", ftpState<FtpStatusT<311, 1, 1500>>(), 2, 1, u"text 311"},
                      TimedCase{"FileUnreadable", ftpState<FtpStatusT<302, -1, 7000>>(), 7, -1, u"text 302"},
                      TimedCase{"NoServers", httpState<HttpStateT<327, 24, 5000>>(), 5, 24, u"text 327"},
                      TimedCase{"Resuming", httpState<HttpStateT<319, 1, 500>>(), 1, 1, u"text 319"},
                      TimedCase{"Timeout", httpState<HttpTimeout>(3000u), 3, 1, u"text 320"},
                      TimedCase{"Restore", httpState<HttpRestoreConnection>(10000u), 10, 1, u"old",
                                u"old progress"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringsInstalled, FtpCommandBeginAnnouncesTheStatus) {
  DemoRecord rec;
  rec.setProgress(55.0, u"1 Kb/s");
  FtpStatusT<310, -1, 7000> withText;
  withText.progress = &rec;
  withText.begin();
  EXPECT_EQ(rec.statusText(), u"text 310");
  EXPECT_EQ(rec.percent(), 0.0);
  EXPECT_EQ(rec.progressText(), u"");

  struct NoText : FtpCommand {
    bool runsOnThread() override { return false; }
    void run() override { result = 1; }
  } none;
  none.progress = &rec;
  none.begin();
  EXPECT_EQ(rec.statusText(), u"");
}

// A threaded command whose work can be held and observed.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> started{false};
  std::atomic<uint64_t> workerThread{0};
};

class GatedCommand : public HttpCommandBase {
 public:
  GatedCommand(Gate& g, int32_t outcome, bool honourStop)
      : gate(g), outcome(outcome), honourStop(honourStop) {}
  bool runsOnThread() override { return true; }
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
  struct Silent : HttpCommandBase {
    bool runsOnThread() override { return true; }
    void run() override {}
  };
  CommandRunner runner;
  ASSERT_TRUE(runner.install(new Silent));
  while (!runner.isFinished()) platform::sleepMs(1);
  EXPECT_EQ(runner.currentResult(), 0);
}

TEST(CommandRunnerTest, PolledCommandRunsAtInstallAndOnEveryPoll) {
  struct Counter : HttpCommandBase {
    explicit Counter(int& runs) : runs(runs) {}
    bool runsOnThread() override { return false; }
    void begin() override {
      HttpCommandBase::begin();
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
  runner.poll();
  runner.poll();
  EXPECT_TRUE(runner.isFinished());
  EXPECT_EQ(runner.currentResult(), 1);
}

}  // namespace
}  // namespace brevlin
