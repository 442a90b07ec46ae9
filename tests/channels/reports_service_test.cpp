// The reports as the service receives them: every body checked byte for
// byte against the emulator's request record, the statistics sender over
// failed sends, the reports check's answers, and workers stopped while the
// service withholds its answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "brevlin_settings.h"
#include "channels/reports.h"
#include "channels/work_log.h"
#include "core/routines.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/sysinfo.h"
#include "service/service_fixture.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

const std::u16string kAid = u"0f1e2d3c4b5a69788796a5b4c3d2e1f0";

class ReportsServiceTest : public test::ServiceTest {
 protected:
  std::u16string url(const char* leaf) const {
    return fromLatin1("http://" + emulator->serviceHost() + "/api/" + leaf);
  }
  static std::string hid() { return toUtf8(saltedDigest(kAid)); }
  static std::string version() { return settings::kVersionText; }
  // The statistics text as the service receives it: UTF-8.
  static std::string statisticsBytes(const std::u16string& text) {
    return "&uid=" + toUtf8(kAid) + "&version=" + version() + "&text=" + toUtf8(text);
  }
  // Withholds the answer to the channel's requests for half a minute.
  bool withhold(const char* channel) const {
    return emulator->fault(std::string("{\"match\": \"") + channel +
                           "\", \"mode\": \"delay\", \"delay\": 30}");
  }
};

TEST_F(ReportsServiceTest, StartAndUpdateBodiesAreByteExact) {
  test::ScratchDir temp;
  const std::string head = "&uid=" + toUtf8(kAid) + "&hid=" + hid() + "&version=" + version();
  const struct {
    const char* what;
    const char16_t* pin;
    const char* old;            // "brevlin.old"; null: none
    std::string start, update;  // update "": none sent
  } cases[] = {
      {"with a pin", u"P-17", "1.70", head + "&pin=P-17", head + "&oldversion=1.70&pin=P-17"},
      {"an empty pin adds no pair", u"", "1.100\r\n", head, head + "&oldversion=1.100"},
      {"no previous version", u"", nullptr, head, ""},
      {"a previous version that is no version", u"", "1&x=", head, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(emulator->clean());
    if (c.old) test::writeBytes(temp.file(kPreviousVersionFile), c.old);
    FeedbackStart start;
    FeedbackUpdate update;
    ASSERT_TRUE(start.start(url("started.php"), kAid, c.pin));
    ASSERT_TRUE(update.start(url("updated.php"), kAid, c.pin, temp.path()));
    start.join();
    update.join();
    EXPECT_EQ(emulator->lastBody("action=start"), c.start) << c.what;
    EXPECT_EQ(emulator->count("action=update_report"), c.update.empty() ? 0 : 1) << c.what;
    if (!c.update.empty()) {
      EXPECT_EQ(emulator->lastBody("action=update_report"), c.update) << c.what;
    }
    EXPECT_FALSE(platform::fileExists(temp.file(kPreviousVersionFile))) << c.what;
  }
}

TEST_F(ReportsServiceTest, FeedbackFieldsAreFormEncodedAndOnOneLine) {
  const std::string head = "&uid=" + toUtf8(kAid) + "&hid=" + hid();
  const struct {
    const char* what;
    std::u16string author, subject, message;
    std::string body;
  } cases[] = {
      {"escapes, the numero sign and UTF-8", u"Tom & Jerry+1", u"\u2116 5 caf\u00E9",
       u"a&b+c\r\n\u20AC \U0001F600",
       head + "&author=Tom %26 Jerry%2B1&subject=_ 5 caf\xC3\xA9&body=a%26b%2Bc\r\n\xE2\x82\xAC "
              "\xF0\x9F\x98\x80"},
      {"an empty author is sent as -", u"", u"s", u"m", head + "&author=-&subject=s&body=m"},
      {"author and subject lose their line breaks, the body keeps them", u"a\r\nb", u"x\ny", u"1\r\n2",
       head + "&author=a b&subject=xy&body=1\r\n2"},
      {"a lone surrogate does not cut the text short", u"a", u"s", u"x\xDC00y",
       head + "&author=a&subject=s&body=x\xEF\xBF\xBDy"},
  };
  for (const auto& c : cases) {
    FeedbackSender sender;
    ASSERT_TRUE(sender.start(url("feedback.php"), kAid, c.author, c.subject, c.message));
    sender.join();
    EXPECT_TRUE(sender.sent()) << c.what;
    EXPECT_EQ(emulator->lastBody("action=feedback"), c.body) << c.what;
  }
}

TEST_F(ReportsServiceTest, ASecondFeedbackWhileOneIsSentIsRefusedAndAStopEndsTheWait) {
  ASSERT_TRUE(withhold("feedback"));
  FeedbackSender sender;
  ASSERT_TRUE(sender.start(url("feedback.php"), kAid, u"a", u"first", u"1"));
  ASSERT_TRUE(emulator->waitFor("action=feedback", 20));
  EXPECT_FALSE(sender.start(url("feedback.php"), kAid, u"a", u"second", u"2"));
  const uint32_t begun = platform::tickCount();
  sender.stop();
  EXPECT_LT(platform::tickCount() - begun, 5000u);
  EXPECT_FALSE(sender.sent());
  EXPECT_EQ(emulator->count("action=feedback"), 1);
}

TEST_F(ReportsServiceTest, OnlyAnOkAnswerAllowsTheStatistics) {
  const struct {
    const char* answer;  // the emulator's "reports_answer"; null: the connection closes
    bool allowed;
  } cases[] = {
      {"OK", true},        {"ok ", true}, {"OK\r\n", true}, {"NO", false},
      {"OK,later", false}, {"", false},   {nullptr, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(emulator->clean());
    if (c.answer)
      ASSERT_TRUE(emulator->settings("{\"reports_answer\": " + test::jsonQuote(c.answer) + "}"));
    else
      ASSERT_TRUE(emulator->fault("{\"match\": \"reports\", \"mode\": \"close\"}"));
    ReportsChecker checker;
    ASSERT_TRUE(checker.start(url("reports.php"), kAid));
    checker.join();
    EXPECT_EQ(checker.allowed(), c.allowed) << (c.answer ? c.answer : "(closed)");
    EXPECT_EQ(emulator->lastBody("action=reports"), "&uid=" + toUtf8(kAid));
  }
}

// One send with an "&" in a record: escaped once, the Windows version text
// first, and the same text again after each failure until the third.
TEST_F(ReportsServiceTest, StatisticsKeepTheirTextOverTwoFailuresAndDropItAfterTheThird) {
  WorkStatsLog log;
  log.setAid(kAid);
  log.addRecord(WorkRecord(kWorkAction).set(kFieldUrl, u"http://a.example/?x=1&y=2"));
  const std::u16string text =
      platform::windowsVersionText() + u"\r\nACTION, url: http://a.example/?x=1%26y=2\r\n";
  // Three ways a send fails: no answer, an error page, a refusal.
  ASSERT_TRUE(emulator->fault("{\"match\": \"stats\", \"mode\": \"close\", \"times\": 1}"));
  ASSERT_TRUE(emulator->fault("{\"match\": \"stats\", \"mode\": \"status\", \"status\": 500, \"times\": 1}"));
  ASSERT_TRUE(emulator->fault("{\"match\": \"stats\", \"mode\": \"no\", \"times\": 1}"));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(log.startSend(url("report.php"))) << attempt;
    ASSERT_TRUE(log.waitSent(20000)) << attempt;
    EXPECT_EQ(emulator->count("action=stats"), attempt);
    EXPECT_EQ(emulator->lastBody("action=stats"), statisticsBytes(text)) << attempt;
    if (attempt == 3) break;
    EXPECT_EQ(log.failures(), attempt);
    EXPECT_EQ(log.outgoing(), text);
    // Lines that come meanwhile wait for a later text.
    log.addRecord(WorkRecord(kWorkDownload));
  }
  EXPECT_EQ(log.failures(), 0);
  EXPECT_TRUE(log.outgoing().empty());
  EXPECT_FALSE(log.hasWork()) << "everything collected goes with the third failure";
  EXPECT_FALSE(log.startSend(url("report.php")));

  log.addRecord(WorkRecord(kWorkUpload));
  ASSERT_TRUE(log.startSend(url("report.php")));
  ASSERT_TRUE(log.waitSent(20000));
  EXPECT_EQ(emulator->lastBody("action=stats"),
            statisticsBytes(platform::windowsVersionText() + u"\r\nUPLOAD\r\n"));
  EXPECT_TRUE(log.outgoing().empty());
  EXPECT_EQ(log.failures(), 0);
}

TEST_F(ReportsServiceTest, TheLogEndsWhileItsSendWaitsForAWithheldAnswer) {
  ASSERT_TRUE(withhold("stats"));
  auto log = std::make_unique<WorkStatsLog>();
  log->setAid(kAid);
  log->addRecord(WorkRecord(kWorkDownload));
  ASSERT_TRUE(log->startSend(url("report.php")));
  ASSERT_TRUE(emulator->waitFor("action=stats", 20));
  EXPECT_FALSE(log->waitSent(100));
  const uint32_t begun = platform::tickCount();
  log.reset();  // stops the post and joins the thread
  EXPECT_LT(platform::tickCount() - begun, 5000u);
}

}  // namespace
}  // namespace brevlin
