// Properties of the upload status table and of the rules that follow it:
// every status has a name, a text and a command; a file whose commands work
// ends sent or paused; retries are bounded by "attempts" and "timeoutatt";
// a file the engine cannot send ends or pauses instead of going round.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/text.h"
#include "support/state_table_checks.h"
#include "support/test_support.h"
#include "upload/file_digest.h"
#include "upload/upload_network.h"
#include "upload/upload_statuses.h"

namespace brevlin {
namespace {

using test::ScratchDir;

TEST(UploadStatusTable, EveryStatusHasANameATextAndACommand) {
  test::checkStateTable(uploadStatuses(), uploadStateName, uploadStatusRow);
  for (const UploadStatusRow& row : uploadStatuses()) {
    SCOPED_TRACE(row.code);
    std::unique_ptr<FtpCommand> status(UploadStatusFactory(row.code, 0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(status);
    EXPECT_EQ(row.code, status->stateCode);
    EXPECT_EQ(row.textId, status->statusTextId);
  }
  // A pause shows why the engine paused the file when it says so.
  std::unique_ptr<FtpCommand> paused(
      UploadStatusFactory(kUpPaused, kBadCopyText, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(kBadCopyText, paused->statusTextId);
  EXPECT_EQ(nullptr, UploadStatusFactory(20, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(u"", uploadStateName(20));
}

// One file of a connected group, driven by hand: each status is ended with
// the result a test chooses. The statuses are the real ones; their work
// fails at once (no file, a closed port, no service) and is never waited
// for, as every step replaces it.
class UploadStatusWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    store.setInt(u"attempts", 3);
    store.setInt(u"timeout", 15);
    store.setInt(u"timeoutatt", 1);
    net.setStore(store);
    net.holdSlots = true;  // admission is the walk's own step
    ServiceAccount account;
    account.accountName = u"walker";
    net.addOrUpdateGroup(account, false);
    group = net.groupAt(0);
    group->state = kGroupConnected;
    UploadRecord r;
    r.src = dir.path() + u"/absent.bin";
    r.ftp = u"127.0.0.1:1";
    group->addRecord(r);
    file = group->fileAt(0);
  }

  // What a status gives when its work goes well: a shown status its
  // result at the end of its time, a wait the status it returns to, the
  // file check "not held", any other 1.
  int32_t works(int32_t code) const {
    const UploadStatusRow* row = uploadStatusRow(code);
    if (row && row->delayMs != 0) return row->expiryResult;
    if (code == kUpRestart || code == kUpTimeout) return file->record.returnState;
    if (code == kUpFileCheck) return kUploadNotHeld;
    return 1;
  }

  // The statuses from the file's current one until it is terminated or
  // paused, at most `bound` steps; a queued file is admitted at once.
  std::vector<int32_t> walk(const std::function<int32_t(int32_t)>& outcome, int bound) {
    std::vector<int32_t> seen{file->state()};
    while (seen.back() != kUpTerminate && seen.back() != kUpPaused &&
           static_cast<int>(seen.size()) <= bound) {
      const int32_t code = seen.back();
      if (code == kUpQueued)
        group->switchFileState(*file, kUpDigest, 0);
      else
        group->fileFinished(*file, code, outcome(code));
      seen.push_back(file->state());
    }
    return seen;
  }
  std::vector<int32_t> walkFrom(int32_t code, const std::function<int32_t(int32_t)>& outcome, int bound) {
    group->switchFileState(*file, code, 0);
    return walk(outcome, bound);
  }

  static std::string trail(const std::vector<int32_t>& codes) {
    std::string out;
    for (int32_t c : codes) out += (out.empty() ? "" : " ") + std::to_string(c);
    return out;
  }

  ScratchDir dir;
  ConfigStore store{dir.path()};
  Network net;
  UploadGroup* group = nullptr;
  UploadFile* file = nullptr;
};

TEST_F(UploadStatusWalk, FromEveryStatusWorkingCommandsEndSentOrPaused) {
  auto working = [&](int32_t code) { return works(code); };
  // The life of a file, from the queue to its link; and of one the service
  // already holds.
  EXPECT_EQ("13 2 5 3 6 8 9 25", trail(walk(working, 12)));
  EXPECT_EQ(1u, group->completedCount());
  auto held = [&](int32_t code) { return code == kUpFileCheck ? kUploadHeld : works(code); };
  EXPECT_EQ("2 5 17 10 25", trail(walkFrom(kUpDigest, held, 12)));
  // From whatever status, working commands end the file sent (terminated)
  // or paused within twelve steps.
  for (const UploadStatusRow& row : uploadStatuses()) {
    file->record.pauseupl = 0;
    file->record.returnState = kUpQueued;
    const std::vector<int32_t> seen = walkFrom(row.code, working, 12);
    EXPECT_TRUE(seen.back() == kUpTerminate || seen.back() == kUpPaused) << row.code << ": " << trail(seen);
  }
}

TEST_F(UploadStatusWalk, RetriesAreBoundedByAttemptsAndTimeoutAttempts) {
  for (int32_t attempts = 1; attempts <= 3; ++attempts) {
    for (int32_t longTries = 1; longTries <= 2; ++longTries) {
      store.setInt(u"attempts", attempts);
      store.setInt(u"timeoutatt", longTries);
      for (int32_t failing : {kUpFileCheck, kUpConnect, kUpTransfer, kUpRegister}) {
        SCOPED_TRACE(std::to_string(failing) + " with attempts " + std::to_string(attempts) +
                     ", timeoutatt " + std::to_string(longTries));
        file->attempts = 0;
        file->timeoutRetries = 0;
        group->switchFileState(*file, failing, 0);
        // The failing step, and the waits before it is tried again, until
        // the temporary file is removed and the server choice starts again.
        int32_t failures = 0, quick = 0, slow = 0;
        for (int steps = 0; steps < 200 && file->state() != kUpClearExhausted; ++steps) {
          const int32_t code = file->state();
          if (code == failing) {
            ++failures;
            group->fileFinished(*file, code, kUploadFailed);
          } else {
            if (code == kUpRestart) ++(file->record.delayMs == 3000 ? quick : slow);
            group->fileFinished(*file, code, works(code));
          }
        }
        ASSERT_EQ(kUpClearExhausted, file->state());
        // "attempts" quick retries after every failure series, "timeoutatt"
        // long ones between the series.
        EXPECT_EQ((attempts + 1) * (longTries + 1), failures);
        EXPECT_EQ(attempts * (longTries + 1), quick);
        EXPECT_EQ(longTries, slow);
        // Then the file is queued again with the next server, not dropped.
        EXPECT_EQ("12 4 16 13", trail(walk([&](int32_t c) { return works(c); }, 3)));
      }
    }
  }
}

TEST_F(UploadStatusWalk, AFileTheEngineCannotSendEndsOrPauses) {
  struct Case {
    const char* name;
    int32_t from;
    int32_t failing;
    int32_t result;
    int32_t ends;
  } cases[] = {{"unreadable", kUpDigest, kUpDigest, kDigestUnreadable, kUpTerminate},
               {"empty", kUpDigest, kUpDigest, kDigestEmpty, kUpTerminate},
               {"no server", kUpSelectServer, kUpSelectServer, -1, kUpTerminate},
               {"the server shows a wrong copy", kUpTransfer, kUpTransfer, kUploadBadCopy, kUpPaused}};
  for (const Case& c : cases) {
    file->badCopies = 0;
    file->record.pauseupl = 0;
    const std::vector<int32_t> seen = walkFrom(
        c.from, [&](int32_t code) { return code == c.failing ? c.result : works(code); }, 40);
    EXPECT_EQ(c.ends, seen.back()) << c.name << ": " << trail(seen);
  }
  EXPECT_EQ(kMaxBadCopies, file->badCopies);
}

}  // namespace
}  // namespace brevlin
