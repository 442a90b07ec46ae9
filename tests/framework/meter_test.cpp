#include "framework/transfer_meter.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "framework/fake_ticks.h"
#include "framework/transfer_progress.h"
#include "platform/thread.h"

namespace brevlin {
namespace {

using test::FakeTicks;

TEST(TransferMeterTest, PercentCountsTheResumeBaseAndAnEmptyFileIsComplete) {
  FakeTicks ticks;
  TransferMeter m;
  m.start(0, 0);
  EXPECT_EQ(m.percent(), 100.0);
  m.reset();
  m.start(1000, 250);
  m.add(250);
  EXPECT_DOUBLE_EQ(m.percent(), 50.0);
}

TEST(TransferMeterTest, SpeedsAreTakenOncePerFullSecondOfWindow) {
  FakeTicks ticks;
  TransferMeter m;
  m.start(1 << 20, 0);
  ticks.advance(400);
  m.add(4000);
  EXPECT_EQ(m.currentSpeed(), 0u);  // window of 400 ms: nothing computed yet
  EXPECT_EQ(m.averageSpeed(), 0u);
  EXPECT_EQ(m.movedBytes(), 4000u);
  EXPECT_EQ(m.elapsedMs(), 400u);
  ticks.advance(600);
  m.add(6000);  // 10000 bytes in 1000 ms
  EXPECT_EQ(m.currentSpeed(), 10000u);
  ticks.advance(2000);
  m.add(2000);  // 2000 bytes in 2000 ms
  EXPECT_EQ(m.currentSpeed(), 1000u);
  EXPECT_EQ(m.averageSpeed(), 4000u);  // 12000 bytes over 3000 ms
  EXPECT_EQ(m.elapsedMs(), 3000u);
}

TEST(TransferMeterTest, RemainingTimeRoundsUpFromThreeTenths) {
  struct Row {
    uint64_t moved;  // in one 1000 ms window
    uint64_t total;
    uint64_t base;
    uint64_t expected;
  };
  const Row rows[] = {
      {10000, 10000 + 12343, 0, 1235},     // 1234.3 ms
      {100000, 100000 + 123429, 0, 1234},  // 1234.29 ms
      {1000, 1000 + 500 + 2000, 500, 2000},
      {1000, 1000, 0, 0},   // done
      {1000, 800, 500, 0},  // more than the total: no wrap-around
  };
  for (const Row& r : rows) {
    FakeTicks ticks;
    TransferMeter m;
    m.start(r.total, r.base);
    ticks.advance(1000);
    m.add(r.moved);
    EXPECT_EQ(m.remainingMs(), r.expected) << r.moved << " of " << r.total;
  }
  FakeTicks ticks;
  TransferMeter idle;
  idle.start(1000, 0);
  EXPECT_EQ(idle.remainingMs(), 0u);  // nothing measured: no division by zero
}

TEST(TransferMeterTest, WorkersAddingAtOnceLoseNothing) {
  TransferMeter m;
  m.start(1ull << 40, 0);
  std::vector<platform::Thread> workers(4);
  for (auto& w : workers)
    ASSERT_TRUE(w.start([&m] {
      for (int i = 0; i < 2000; ++i) m.add(3);
    }));
  for (auto& w : workers) w.join();
  EXPECT_EQ(m.movedBytes(), 4u * 2000u * 3u);
}

TEST(DurationTextTest, HoursMinutesSeconds) {
  const struct {
    uint64_t ms;
    const char16_t* text;
  } rows[] = {{0, u"0:00:00"},       {59999, u"0:00:59"},     {60000, u"0:01:00"},
              {3725000, u"1:02:05"}, {36000000, u"10:00:00"}, {360000000000ull, u"100000:00:00"}};
  for (const auto& r : rows) EXPECT_EQ(durationText(r.ms), r.text) << r.ms;
}

TEST(ProgressTextTest, FillsEveryPlaceholderWhereverItOccurs) {
  EXPECT_EQ(progressText(u"%s | %t | %f | %h threads | %s", 1500, u"1.46 Kb", 61000, 3725000, 6),
            u"1.46 Kb | 0:01:01 | 1:02:05 | 6 threads | 1.46 Kb");
  // Uploads have no thread count: "%h" stays as it is.
  EXPECT_EQ(progressText(u"%s %h", 1, u"1 b", 0, 0), u"1 b %h");
}

TEST(ProgressTextTest, EmptyWithoutSpeedAndCutTo95Units) {
  EXPECT_EQ(progressText(u"%s", 0.0, u"0 b", 1000, 1000), u"");
  EXPECT_EQ(progressText(u"%s", 0.000001, u"0 b", 1000, 1000), u"");
  std::u16string longTemplate(200, u'x');
  EXPECT_EQ(progressText(longTemplate, 5, u"5 b", 0, 0).size(), 95u);
  TransferProgress rec;
  rec.setProgressText(longTemplate);
  EXPECT_EQ(rec.progressText().size(), 95u);
}

TEST(TransferProgressTest, ReaderSeesWholeUpdatesWhileAWorkerWrites) {
  TransferProgress rec;
  std::atomic<bool> done{false};
  platform::Thread writer;
  ASSERT_TRUE(writer.start([&] {
    for (int i = 0; i <= 3000; ++i) {
      std::u16string text(static_cast<size_t>(i % 90) + 1, u'a' + static_cast<char16_t>(i % 26));
      rec.setProgress(static_cast<double>(i % 90) + 1, text);
    }
    done = true;
  }));
  int checks = 0;
  while (!done || checks == 0) {
    ProgressSnapshot s = rec.snapshot();
    if (s.percent != 0.0) {
      // Percent and text always come from the same update.
      ASSERT_EQ(static_cast<double>(s.progressText.size()), s.percent);
      ++checks;
    }
  }
  writer.join();
}

// A reader that keeps the change count sends a row only when the count
// moved: every setter moves it (the rates and the failure's detail too), a
// state entered again exactly as it is does not.
TEST(TransferProgressTest, EveryChangeMovesTheCountAndARepeatedStateDoesNot) {
  TransferRates rates;
  rates.speed = 1000;
  rates.remainingMs = 5000;
  rates.connections = 2;
  const std::pair<const char*, std::function<void(TransferProgress&)>> setters[] = {
      {"status", [](TransferProgress& p) { p.setStatusText(u"Queued"); }},
      {"progress text", [](TransferProgress& p) { p.setProgressText(u"1 Kb/s"); }},
      {"percent", [](TransferProgress& p) { p.setPercent(5.0); }},
      {"size", [](TransferProgress& p) { p.setSize(10); }},
      {"bytes", [](TransferProgress& p) { p.setDoneBytes(3); }},
      {"more bytes", [](TransferProgress& p) { p.addDoneBytes(3); }},
      {"progress", [](TransferProgress& p) { p.setProgress(6.0, u"2 Kb/s"); }},
      {"progress and rates", [&](TransferProgress& p) { p.setProgress(7.0, u"3 Kb/s", rates); }},
      {"detail", [](TransferProgress& p) { p.setDetail(u"550 No such file"); }},
      {"another state", [](TransferProgress& p) { p.enterState(u"Paused"); }},
  };
  TransferProgress p;
  p.enterState(u"Waiting");
  for (const auto& [what, set] : setters) {
    const uint64_t before = p.changeCount();
    set(p);
    EXPECT_GT(p.changeCount(), before) << what;
  }
  p.enterState(u"Paused");
  const uint64_t settled = p.changeCount();
  p.enterState(u"Paused");
  EXPECT_EQ(p.changeCount(), settled);
  p.setPercent(1.0);
  const uint64_t moved = p.changeCount();
  p.enterState(u"Paused");  // the percent goes back to 0: a change
  EXPECT_GT(p.changeCount(), moved);
}

}  // namespace
}  // namespace brevlin
