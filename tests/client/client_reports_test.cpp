// The reports of a running client, as the shell drives them: the start and
// update reports at the window's creation, the feedback dialog's message,
// and the work statistics with and without consent, each checked against
// the emulator's request record.
#include <cstdlib>
#include <optional>

#include "brevlin_settings.h"
#include "channels/reports.h"
#include "client/client_core_fixture.h"
#include "core/routines.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"

namespace brevlin::coretest {
namespace {

// The temporary folder of the client ("brevlin.old") is a scratch folder
// while a case runs.
class TempFolderSwitch {
 public:
  explicit TempFolderSwitch(const std::u16string& folder) {
    for (const char* name : kNames) {
      const char* was = std::getenv(name);
      saved_.push_back(was ? std::optional<std::string>(was) : std::nullopt);
      test::setEnv(name, toUtf8(folder).c_str());
    }
  }
  ~TempFolderSwitch() {
    for (size_t i = 0; i < std::size(kNames); ++i)
      test::setEnv(kNames[i], saved_[i] ? saved_[i]->c_str() : "");
  }

 private:
  static constexpr const char* kNames[] = {"TMPDIR", "TMP", "TEMP"};
  std::vector<std::optional<std::string>> saved_;
};

class ClientReportsTest : public ClientCoreTest {
 protected:
  // A created core with "reports" at `consent` and the partner code `pin`.
  void create(int32_t consent, const std::u16string& pin = {}) {
    ASSERT_NO_FATAL_FAILURE(startCore([&](ConfigStore& store) {
      if (!pin.empty()) store.setText(u"pin", pin);
    }));
    core->create(u"");
    core->settings().reports = consent;
  }
  ClientReports& reports() { return core->reports(); }
  std::string head() const {
    return "&uid=" + toUtf8(core->aid()) + "&hid=" + toUtf8(saltedDigest(core->aid()));
  }
  static std::string version() { return settings::kVersionText; }
  bool withhold(const char* channel) const {
    return emulator->fault(std::string("{\"match\": \"") + channel +
                           "\", \"mode\": \"delay\", \"delay\": 30}");
  }

  ScratchDir temp;
};

TEST_F(ClientReportsTest, TheWindowsCreationSendsTheStartAndUpdateReportsAndAsksAboutStatistics) {
  const struct {
    int32_t consent;
    const char16_t* pin;
    int checks;  // reports checks asked
  } cases[] = {{-1, u"P-9", 1}, {1, u"", 1}, {0, u"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.consent);
    ASSERT_TRUE(emulator->clean());
    TempFolderSwitch folder(temp.path());
    test::writeBytes(temp.file(kPreviousVersionFile), "1.70");
    ASSERT_NO_FATAL_FAILURE(create(c.consent, c.pin));
    reports().started();
    reports().joinReports();
    const std::string pin = c.pin[0] ? "&pin=" + toUtf8(c.pin) : "";
    EXPECT_EQ(emulator->lastBody("action=start"), head() + "&version=" + version() + pin);
    EXPECT_EQ(emulator->lastBody("action=update_report"),
              head() + "&version=" + version() + "&oldversion=1.70" + pin);
    EXPECT_FALSE(platform::fileExists(temp.file(kPreviousVersionFile)));
    EXPECT_EQ(emulator->count("action=reports"), c.checks);
    if (c.checks) {
      EXPECT_EQ(emulator->lastBody("action=reports"), "&uid=" + toUtf8(core->aid()));
    }
    EXPECT_EQ(reports().reportsAllowed(), c.checks == 1);
    core.reset();
  }
}

TEST_F(ClientReportsTest, FeedbackGoesOutFoldedWithTheSystemAndTheSignature) {
  ASSERT_NO_FATAL_FAILURE(create(-1));
  const std::u16string longLine(81, u'x');
  const std::u16string typed = u"`quoted` \u00E9 " + longLine + u" end";
  const std::string sentBody = "`quoted` \xC3\xA9 " + std::string(81, 'x') + "\r\nend";
  const std::string signature = "\r\nBrevlin: " + version();
  const struct {
    bool attach;
    std::string tail;
  } cases[] = {
      {true, "\r\n" + toUtf8(platform::windowsVersionText()) + signature},
      {false, signature},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(reports().sendFeedback(u"Ann & Bob", u"Re: 1+1", typed, c.attach));
    reports().joinReports();
    ASSERT_TRUE(reports().feedbackEnded());
    EXPECT_TRUE(reports().feedbackSent());
    EXPECT_EQ(emulator->lastBody("action=feedback"),
              head() + "&author=Ann %26 Bob&subject=Re: 1%2B1&body=" + sentBody + c.tail)
        << c.attach;
  }
  // The author and the subject stay for the next message, in config.ini
  // too; the body of a message that arrived does not.
  const FeedbackDraft draft = reports().feedbackDraft();
  EXPECT_EQ(draft.author, u"Ann & Bob");
  EXPECT_EQ(draft.subject, u"Re: 1+1");
  EXPECT_TRUE(draft.body.empty());
  std::u16string author, subject;
  const ConfigStore disk = configOnDisk();
  EXPECT_TRUE(disk.getText(u"ffrom", author));
  EXPECT_TRUE(disk.getText(u"fsubject", subject));
  EXPECT_EQ(author, u"Ann & Bob");
  EXPECT_EQ(subject, u"Re: 1+1");
}

TEST_F(ClientReportsTest, AFailedFeedbackKeepsItsTextAndOneWhileSendingIsRefused) {
  ASSERT_NO_FATAL_FAILURE(create(-1));
  ASSERT_TRUE(
      emulator->fault("{\"match\": \"feedback\", \"mode\": \"status\", \"status\": 500, \"times\": 1}"));
  ASSERT_TRUE(reports().sendFeedback(u"", u"first", u"lost?", false));
  reports().joinReports();
  ASSERT_TRUE(reports().feedbackEnded());
  EXPECT_FALSE(reports().feedbackSent());
  EXPECT_EQ(reports().feedbackDraft().body, u"lost?");
  EXPECT_EQ(emulator->lastBody("action=feedback"),
            head() + "&author=-&subject=first&body=lost?\r\nBrevlin: " + version());

  // The service holds the next one: a third is refused, not dropped
  // silently, and the window's end does not wait for the answer.
  ASSERT_TRUE(withhold("feedback"));
  const int seen = emulator->lastSeq();
  ASSERT_GE(seen, 0);
  ASSERT_TRUE(reports().sendFeedback(u"me", u"second", u"lost?", false));
  ASSERT_TRUE(emulator->waitFor("action=feedback&after=" + std::to_string(seen), 20));
  EXPECT_FALSE(reports().feedbackEnded());
  EXPECT_FALSE(reports().sendFeedback(u"me", u"third", u"3", false));
  EXPECT_EQ(reports().feedbackDraft().subject, u"second");
  const uint32_t begun = platform::tickCount();
  core.reset();
  EXPECT_LT(platform::tickCount() - begun, 5000u);
  EXPECT_EQ(emulator->count("action=feedback"), 2);
}

// Timer 9: the lines go only with the user's consent and the service's
// yes; otherwise every flush drops what was collected.
TEST_F(ClientReportsTest, StatisticsGoOnlyWithConsentAndTheServicesYes) {
  const struct {
    int32_t consent;
    const char* answer;
    bool sent;
  } cases[] = {{1, "OK", true}, {0, "OK", false}, {-1, "OK", false}, {1, "NO", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.consent) + " " + c.answer);
    ASSERT_TRUE(emulator->clean());
    ASSERT_TRUE(emulator->settings(std::string("{\"reports_answer\": \"") + c.answer + "\"}"));
    ASSERT_NO_FATAL_FAILURE(create(c.consent));
    reports().started();
    reports().joinReports();
    core->workLog().takePending();
    core->workLog().addRecord(WorkRecord(kWorkClick).set(kFieldParam, u"a+b"));
    core->flushWorkLog();
    if (c.sent) {
      ASSERT_TRUE(core->workLog().waitSent(20000));
      EXPECT_EQ(emulator->lastBody("action=stats"), "&uid=" + toUtf8(core->aid()) + "&version=" + version() +
                                                        "&text=" + toUtf8(platform::windowsVersionText()) +
                                                        "\r\nCLICK, param: a%2Bb\r\n");
    } else {
      EXPECT_EQ(emulator->count("action=stats"), 0);
    }
    EXPECT_FALSE(core->workLog().hasWork());
    core.reset();
  }
}

TEST_F(ClientReportsTest, ConsentGivenInTheSettingsAsksTheServiceAgainUntilItSaysYes) {
  ASSERT_NO_FATAL_FAILURE(create(0));
  reports().started();
  reports().joinReports();
  EXPECT_EQ(emulator->count("action=reports"), 0);
  core->settings().reports = 1;
  reports().checkReports();
  reports().joinReports();
  EXPECT_EQ(emulator->count("action=reports"), 1);
  EXPECT_TRUE(reports().reportsAllowed());
  reports().checkReports();
  reports().joinReports();
  EXPECT_EQ(emulator->count("action=reports"), 1) << "the service already said yes";
}

// The window's end flushes once more and waits a bounded time: a withheld
// answer is given up and its thread joined (run it under ASan and TSan).
TEST_F(ClientReportsTest, TheEndFlushIsBoundedAndJoinedWhenTheAnswerIsWithheld) {
  ASSERT_NO_FATAL_FAILURE(create(1));
  reports().started();
  reports().joinReports();
  ASSERT_TRUE(reports().reportsAllowed());
  ASSERT_TRUE(withhold("stats"));
  core->workLog().addRecord(WorkRecord(kWorkDownload));
  reports().setEndWait(300);
  const uint32_t begun = platform::tickCount();
  reports().flushAtEnd();
  const uint32_t spent = platform::tickCount() - begun;
  EXPECT_GE(spent, 250u);
  EXPECT_LT(spent, 3000u);
  EXPECT_FALSE(core->workLog().hasHandle()) << "the send's thread is joined";
  EXPECT_EQ(emulator->count("action=stats"), 1);
  // Nothing goes after the end.
  core->workLog().addRecord(WorkRecord(kWorkUpload));
  core->flushWorkLog();
  EXPECT_FALSE(core->workLog().hasHandle());
  core->saveEverything();
  core.reset();
}

}  // namespace
}  // namespace brevlin::coretest
