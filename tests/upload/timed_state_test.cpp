// The timed states of both engines: when they end, with which result, and
// what they show.
#include <gtest/gtest.h>

#include <functional>

#include "core/text.h"
#include "framework/fake_ticks.h"
#include "service/http_command.h"
#include "upload/upload_statuses.h"

namespace brevlin {
namespace {

using test::FakeTicks;

// The cross-thread part of a record, as the commands reach it.
using DemoRecord = TransferProgress;

// Makes every loaded string "text <id>", so a state built with id 311 is expected to show u"text
// 311".
std::u16string textOf(int32_t id) { return u"text " + decimal(id); }

class StringsInstalled : public ::testing::Test {
 protected:
  // Each test gets this loader, and the destructor clears it so it does not carry over into later
  // tests.
  StringsInstalled() { setStringLoader(&textOf); }
  ~StringsInstalled() override { setStringLoader(nullptr); }
};

// One row per timed state: how many 1000 ms ticks after its install it
// finishes, with which result, and which status text it shows.
struct TimedCase {
  const char* name;
  std::function<NetworkCommand*(DemoRecord*)> make;
  // The tick on which the state first reports finished, which is its delay rounded up to whole
  // 1000 ms ticks: 1500 ms gives 2, 500 ms gives 1, 7000 ms gives 7.
  int ticksToFinish;
  int32_t expiryResult;
  std::u16string status;
  // Empty unless the state leaves the earlier texts alone, as the id 0 row does.
  std::u16string progressAfterInstall = u"";
};

class TimedStateTest : public StringsInstalled, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(TimedStateTest, FinishesOnTheTickAfterItsDelayWithItsResult) {
  FakeTicks ticks;
  DemoRecord rec;
  // The earlier texts let each row show whether installing the state replaces them or keeps them.
  rec.setStatusText(u"old");
  rec.setProgressText(u"old progress");
  CommandRunner runner;
  ASSERT_TRUE(runner.install(GetParam().make(&rec)));
  EXPECT_EQ(rec.statusText(), GetParam().status);
  EXPECT_EQ(rec.progressText(), GetParam().progressAfterInstall);
  // Every tick before ticksToFinish must leave the state running, so a state that ends early fails
  // on the tick that is named.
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

// The arguments are captured by value, so each call builds a fresh command; its stateCode is set
// to 42, which the test later checks through the runner.
template <class C, class... Args>
std::function<NetworkCommand*(DemoRecord*)> state(Args... args) {
  return [=](DemoRecord* r) {
    auto* c = new C(args...);
    c->stateCode = 42;
    c->progress = r;
    return c;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Instances, TimedStateTest,
    ::testing::Values(TimedCase{"ShownOnce", state<FtpTimedStatus>(311, 1, 1500u), 2, 1, u"text 311"},
                      TimedCase{"FileUnreadable", state<FtpTimedStatus>(302, -1, 7000u), 7, -1, u"text 302"},
                      TimedCase{"NoServers", state<HttpTimedState>(327, 24, 5000u), 5, 24, u"text 327"},
                      TimedCase{"Resuming", state<HttpTimedState>(319, 1, 500u), 1, 1, u"text 319"},
                      TimedCase{"Timeout", state<HttpTimedState>(320, 1, 3000u), 3, 1, u"text 320"},
                      TimedCase{"Restore", state<HttpTimedState>(0, 1, 10000u), 10, 1, u"old",
                                u"old progress"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringsInstalled, FtpCommandBeginAnnouncesTheStatus) {
  DemoRecord rec;
  rec.setProgress(55.0, u"1 Kb/s");
  FtpTimedStatus withText(310, -1, 7000);
  withText.progress = &rec;
  withText.begin();
  EXPECT_EQ(rec.statusText(), u"text 310");
  // begin also resets the percent and the progress text that setProgress stored above.
  EXPECT_EQ(rec.percent(), 0.0);
  EXPECT_EQ(rec.progressText(), u"");

  // This command is given no status id, so its begin leaves an empty status text.
  struct NoText : FtpCommand {
    bool runsOnThread() override { return false; }
    void run() override { result = 1; }
  } none;
  none.progress = &rec;
  none.begin();
  EXPECT_EQ(rec.statusText(), u"");
}

}  // namespace
}  // namespace brevlin
