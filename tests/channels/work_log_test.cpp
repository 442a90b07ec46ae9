#include "channels/work_log.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/text.h"
#include "platform/thread.h"

namespace brevlin {
namespace {

TEST(WorkStatsLogTest, FormatsKindAndFieldsInAscendingCode) {
  WorkStatsLog log;
  const struct {
    WorkRecord record;
    const char16_t* line;
  } rows[] = {
      {WorkRecord(12).set(20, u"x"), u"UNKNOWN, unknown: x"},
      {WorkRecord(kWorkDownload), u"DOWNLOAD"},
      {WorkRecord(kWorkAction).set(kFieldParam, u"popupAD").set(kFieldUrl, u"http://ads.example/a"),
       u"ACTION, url: http://ads.example/a, param: popupAD"},
      {WorkRecord(kWorkCancelDownload).set(-1, u"a").set(12, u"0a0b"),
       u"CANCEL DOWNLOAD, unknown: a, bytes: 0a0b"},
      {WorkRecord(kWorkFailConnect).set(kFieldIp, u"").set(kFieldServer, u"ftp1"),
       u"FAIL CONNECT, ip: , server: ftp1"},
  };
  for (const auto& r : rows) log.addRecord(r.record);
  std::vector<std::u16string> lines = log.takePending();
  ASSERT_EQ(lines.size(), std::size(rows));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], rows[i].line) << i;
  EXPECT_TRUE(log.takePending().empty());
}

TEST(WorkStatsLogTest, NeverHoldsASecretInTheClear) {
  WorkStatsLog log;
  const struct {
    WorkRecord record;
    const char16_t* line;
  } rows[] = {
      {WorkRecord(kWorkFailConnect).set(kFieldLogin, u"bob").set(kFieldPassword, u"hunter2"),
       u"FAIL CONNECT, login: bob, password: *****"},
      {WorkRecord(kWorkError)
           .set(kFieldRequest, u"action=FTP_PASS&login=bob&pass=s3cret&premium=ABCD&password=x&passport=ok"),
       u"ERROR, request: action=FTP_PASS&login=bob&pass=*****&premium=*****&password=*****&passport=ok"},
      {WorkRecord(kWorkOk).set(kFieldUrl, u"http://h/get?premium=ABCD&id=1"),
       u"OK, url: http://h/get?premium=*****&id=1"},
      {WorkRecord(kWorkOk).set(kFieldRequest, u"pass=&a=b"), u"OK, request: pass=&a=b"},
  };
  for (const auto& r : rows) log.addRecord(r.record);
  std::vector<std::u16string> lines = log.takePending();
  ASSERT_EQ(lines.size(), std::size(rows));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], rows[i].line) << i;
}

// With consent the flush starts the worker every two minutes; whatever it
// does with the lines, it takes them, so a long run never piles them up.
TEST(WorkStatsLogTest, AFlushTakesWhatWasCollected) {
  WorkStatsLog log;
  for (int i = 0; i < 1000; ++i)
    log.addRecord(WorkRecord(kWorkDownload).set(kFieldUrl, u"http://a.example/x"));
  ASSERT_TRUE(log.start());
  log.join();
  EXPECT_TRUE(log.takePending().empty());
}

TEST(WorkStatsLogTest, IsTheTargetOfLogWorkWhileItLives) {
  {
    WorkStatsLog log;
    logWork(WorkRecord(kWorkUpload).set(kFieldSrc, u"C:\\a.txt"));
    log.discardAll();
    EXPECT_TRUE(log.takePending().empty());
    logWork(WorkRecord(kWorkUpload));
    EXPECT_EQ(log.takePending(), std::vector<std::u16string>{u"UPLOAD"});
  }
  EXPECT_EQ(workRecordTarget(), nullptr);
  logWork(WorkRecord(kWorkUpload));  // no log: dropped, no crash
}

TEST(WorkStatsLogTest, RecordsFromManyThreadsStayWholeLines) {
  WorkStatsLog log;
  constexpr int kThreads = 4;
  constexpr int kEach = 400;
  std::vector<platform::Thread> threads(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(threads[t].start([&log, t] {
      for (int i = 0; i < kEach; ++i)
        logWork(WorkRecord(kWorkDownload).set(kFieldUrl, u"t" + decimal(t)).set(kFieldStart, decimal(i)));
    }));
  }
  std::set<std::u16string> seen;
  auto collect = [&] {
    for (auto& line : log.takePending()) EXPECT_TRUE(seen.insert(line).second) << toUtf8(line);
  };
  for (int spin = 0; spin < 50; ++spin) {
    collect();
    platform::sleepMs(1);
  }
  for (auto& t : threads) t.join();
  collect();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; i += 97)
      EXPECT_TRUE(seen.count(u"DOWNLOAD, url: t" + decimal(t) + u", start: " + decimal(i)));
}

}  // namespace
}  // namespace brevlin
