// What the dialogs hand to the client core, against the service emulator:
// changed accounts, the download dialog's links, files sent to a chosen
// account, the registration of a new account and the confirmed settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client_core.h"
#include "client/client_core_fixture.h"
#include "core/resources.h"
#include "core/settings.h"
#include "core/text.h"
#include "download/download_network.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "service/account_list.h"
#include "service/registration.h"
#include "support/test_support.h"
#include "upload/upload_network.h"

namespace brevlin {
namespace {

using coretest::u16;
using test::Json;

class ClientDialogsTest : public coretest::ClientCoreTest {
 protected:
  // The value of `name` in a logged request's form.
  static std::string formValue(const Json& entry, const std::string& name) {
    const Json& form = entry["form"];
    for (size_t i = 0; i < form.size(); ++i)
      if (form[i][0].text == name) return form[i][1].text;
    return {};
  }

  const UploadGroup* group(const std::u16string& key) {
    return core->uploads().groupAt(core->uploads().findGroup(key));
  }

  bool connected(const std::u16string& key) {
    const UploadGroup* g = group(key);
    return g && g->state == kGroupConnected;
  }

  // The registration thread has no wake-up of its own: the shell looks
  // every so often, as its timer does.
  bool registrationEnds() {
    for (int i = 0; i < 1000 && !core->registrationEnded(); ++i) platform::sleepMs(10);
    return core->registrationEnded();
  }

  const TransferRow* rowOf(const std::u16string& key) {
    for (const TransferRow& r : core->rows())
      if (r.key == key) return &r;
    return nullptr;
  }
};

// An account whose password changed in the accounts dialog logs in again
// with the new hash at once; an unchanged one does not ask again, one that
// never connected keeps waiting with its new record, and a removed one
// closes. The new hash is in config.ini.
TEST_F(ClientDialogsTest, AChangedAccountLogsInAgainWithItsNewHash) {
  ASSERT_TRUE(emulator->post("/accounts", R"({"project": "brevlin", "login": "ann", "password": "pw1"})"));
  std::vector<StoredAccount> accounts = {
      {u"work", u"demo", passwordHash(u"demo"), u"brevlin", true},
      {u"other", u"ann", passwordHash(u"pw1"), u"brevlin", true},
      {u"idle", u"ann", passwordHash(u"pw1"), u"brevlin", false},
      {u"gone", u"ann", passwordHash(u"pw1"), u"brevlin", false},
  };
  ASSERT_NO_FATAL_FAILURE(startCore([&](ConfigStore& s) { writeAccounts(s, accounts); }));
  core->create(u"");
  ASSERT_TRUE(runUntil([&] { return connected(u"work") && connected(u"other"); }));
  const int asked = emulator->count("action=FTP_PASS");
  EXPECT_EQ(asked, 2);

  // The service now knows demo's new password, and the dialog stores it.
  ASSERT_TRUE(emulator->post("/accounts", R"({"project": "brevlin", "login": "demo", "password": "fresh"})"));
  accounts[0].hash = passwordHash(u"fresh");
  accounts[2].hash = passwordHash(u"later");
  accounts.pop_back();
  writeAccounts(core->store(), accounts);
  core->accountsChanged();
  EXPECT_NE(group(u"work")->state, kGroupConnected);  // asking again
  ASSERT_TRUE(runUntil([&] { return connected(u"work") && shell.find(CoreReport::kGroupClosed, u"gone"); }));

  EXPECT_EQ(emulator->count("action=FTP_PASS"), asked + 1);
  const Json entries = emulator->get("/log?action=FTP_PASS");
  ASSERT_EQ(entries.size(), static_cast<size_t>(asked + 1));
  const Json& last = entries[entries.size() - 1];
  EXPECT_EQ(formValue(last, "login"), "demo");
  EXPECT_EQ(formValue(last, "pass"), toUtf8(passwordHash(u"fresh")));
  EXPECT_TRUE(connected(u"other"));
  EXPECT_EQ(group(u"idle")->state, kGroupIdle);
  EXPECT_EQ(group(u"idle")->account.pass, passwordHash(u"later"));
  EXPECT_EQ(group(u"gone"), nullptr);
  const std::vector<StoredAccount> onDisk = readAccounts(configOnDisk());
  ASSERT_EQ(onDisk.size(), 3u);
  EXPECT_EQ(onDisk[0].hash, passwordHash(u"fresh"));

  // Accounts added in the dialog are there at once, as a restart would
  // load them: one to connect automatically connects, the other waits.
  accounts.push_back({u"added", u"ann", passwordHash(u"pw1"), u"brevlin", true});
  accounts.push_back({u"later", u"ann", passwordHash(u"pw1"), u"brevlin", false});
  writeAccounts(core->store(), accounts);
  core->accountsChanged();
  ASSERT_TRUE(runUntil([&] { return connected(u"added"); }));
  ASSERT_NE(group(u"later"), nullptr);
  EXPECT_EQ(group(u"later")->state, kGroupIdle);
}

// The lists the dialogs offer and the files that removing accounts would
// cancel: the download dialog lists the connected groups, the chooser every
// group but a closing one; a closing group's files are already leaving.
TEST_F(ClientDialogsTest, TheDialogsAccountListsAndTheFilesThatWouldLeave) {
  const std::vector<StoredAccount> accounts = {
      {u"keep", u"demo", passwordHash(u"demo"), u"brevlin", true},
      {u"drop", u"demo", passwordHash(u"demo"), u"brevlin", false},
  };
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->holdSlots();  // a file for "keep" stays queued
  core->create(u"");
  EXPECT_FALSE(core->hasGroups());
  writeAccounts(core->store(), accounts);
  core->useAccount(accounts[0]);
  core->uploads().addOrUpdateGroup(serviceAccountOf(accounts[1], loadString(res::kServiceUrl), {}, {}), false);
  ASSERT_TRUE(runUntil([&] { return connected(u"keep"); }));
  core->queueUpload(localFile(u"k.bin", "k"), u"keep", u"keep");
  core->queueUpload(localFile(u"d1.bin", "1"), u"drop", u"drop");
  core->queueUpload(localFile(u"d2.bin", "2"), u"drop", u"drop");
  core->queueUpload(localFile(u"w.bin", "w"), u"nobody", u"nobody");  // waits: no group

  EXPECT_TRUE(core->hasGroups());
  EXPECT_EQ(core->connectedAccounts(), std::vector<std::u16string>{u"keep"});
  EXPECT_EQ(core->chooserAccounts(), (std::vector<std::u16string>{u"keep", u"drop"}));
  const struct {
    std::vector<StoredAccount> list;
    size_t leaving;
  } cases[] = {
      {accounts, 0},
      {{accounts[0]}, 2},
      {{accounts[1]}, 1},
      {{}, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(core->filesLeaving(c.list), c.leaving) << c.list.size();

  core->uploads().closeGroup(u"drop");
  EXPECT_EQ(core->chooserAccounts(), std::vector<std::u16string>{u"keep"});
  EXPECT_EQ(core->filesLeaving({}), 1u);
}

// The download dialog's OK: one download per link, each with the folder,
// the account and the premium code given; a link already queued is counted
// as refused, a piece that is no link is passed over.
TEST_F(ClientDialogsTest, TheDownloadDialogsLinksGoWithItsFolderAccountAndCode) {
  ASSERT_TRUE(emulator->post("/premium", R"({"code": "GOLD-7", "points": -1})"));
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  const std::u16string folder = home.file(u"chosen");
  ASSERT_TRUE(platform::createFolderTree(folder));
  const Json a = host(3000, 31, "first.bin");
  const Json b = host(70000, 32, "second.bin");
  const std::vector<std::u16string> links = {u16(a["link"].text), u16(b["link"].text)};

  EXPECT_EQ(core->addLinks(links, folder, u"", u"GOLD-7"), 0u);
  EXPECT_EQ(core->addLinks({links[0], u"not-a-link"}, folder, u"", u"GOLD-7"), 1u);
  ASSERT_EQ(core->downloads().count(), 2u);
  for (const auto& item : core->downloads().items()) {
    EXPECT_EQ(item->record.dir, platform::withTrailingSeparator(folder));
    EXPECT_TRUE(item->record.isServiceLink);
    EXPECT_TRUE(item->record.accountName.empty());
  }
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }));
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);

  const Json asked = emulator->get("/log?action=LINK_GET_DIRECT");
  ASSERT_EQ(asked.size(), 2u);
  std::vector<std::u16string> resolved;  // the two run side by side, in either order
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(formValue(asked[i], "premium"), "GOLD-7");
    resolved.push_back(u16(formValue(asked[i], "link")));
  }
  std::vector<std::u16string> given = links;
  std::sort(resolved.begin(), resolved.end());
  std::sort(given.begin(), given.end());
  EXPECT_EQ(resolved, given);
  const std::u16string inside = platform::withTrailingSeparator(folder);
  EXPECT_TRUE(test::readBytes(inside + u"first.bin") == emulatorBytes(3000, 31));
  EXPECT_TRUE(test::readBytes(inside + u"second.bin") == emulatorBytes(70000, 32));
}

// Command 32788 with download rows: a finished download's file is sent to
// the account; one still in the queue has no file yet and is passed over.
TEST_F(ClientDialogsTest, AFinishedDownloadsFileGoesToTheChosenAccount) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  addAccount(u"work");
  const Json done = host(5000, 41, "done.bin");
  const Json waiting = host(5000, 42, "waiting.bin", R"(["fault:rate=1024"])");
  ASSERT_EQ(core->addLinks({u16(done["link"].text)}, downloads, u"", u""), 0u);
  ASSERT_TRUE(runUntil([&] { return !core->rows().empty() && core->rows()[0].finished && connected(u"work"); }));
  ASSERT_EQ(core->addLinks({u16(waiting["link"].text)}, downloads, u"", u""), 0u);
  core->pause({core->rows()[1].id});
  ASSERT_FALSE(core->rows()[1].finished);

  core->uploadRowsTo({core->rows()[0].id, core->rows()[1].id}, u"work");
  const std::u16string file = downloads + u"done.bin";
  ASSERT_NE(rowOf(file), nullptr);
  EXPECT_TRUE(rowOf(file)->upload);
  EXPECT_EQ(rowOf(downloads + u"waiting.bin"), nullptr);
  ASSERT_TRUE(runUntil([&] {
    return shell.find(CoreReport::kUploaded, u"done.bin") != nullptr && group(u"work")->fileCount() == 0;
  }));
}

// Command 32788 with upload rows: a file waiting for an account that has
// no group, and one waiting for its own account's connection, both go to
// the chosen account and are sent once; one named for an account that has
// no group yet waits for that account.
TEST_F(ClientDialogsTest, WaitingUploadsMoveToTheChosenAccountAndGoOnce) {
  ASSERT_NO_FATAL_FAILURE(startCore([](ConfigStore& s) {
    writeAccounts(s, {{u"stuck", u"demo", passwordHash(u"wrong"), u"brevlin", true}});
  }));
  core->create(u"");
  addAccount(u"work");
  ASSERT_TRUE(runUntil([&] { return connected(u"work") && group(u"stuck")->state == kGroupRefused; }));
  const std::string delayedBytes = test::patternBytes(40000, 51), stuckBytes = test::patternBytes(30000, 52);
  const std::u16string delayed = localFile(u"delayed.bin", delayedBytes);
  const std::u16string stuck = localFile(u"stuck.bin", stuckBytes);
  const std::u16string later = localFile(u"later.bin", "later");
  core->queueUpload(delayed, u"nobody", u"nobody");
  core->queueUpload(stuck, u"stuck", u"stuck");
  core->queueUpload(later, u"nobody", u"nobody");
  ASSERT_TRUE(rowOf(delayed) && rowOf(stuck) && rowOf(later));
  EXPECT_EQ(rowOf(stuck)->state, kUpWaitConnection);
  const uint64_t delayedId = rowOf(delayed)->id;

  core->uploadRowsTo({rowOf(delayed)->id, rowOf(stuck)->id}, u"work");
  core->uploadRowsTo({rowOf(later)->id}, u"elsewhere");
  // The waiting path joined the group under its row; the other leaves its
  // group first.
  ASSERT_NE(core->row(delayedId), nullptr);
  EXPECT_EQ(group(u"work")->findFile(delayed), 0);
  const CoreReport* waits = nullptr;
  for (const CoreReport& r : shell.reports)
    if (r.kind == CoreReport::kWaitingFor && r.subject == later) waits = &r;
  ASSERT_NE(waits, nullptr);
  EXPECT_EQ(waits->text, u"elsewhere");

  ASSERT_TRUE(runUntil([&] {
    return shell.find(CoreReport::kUploaded, u"delayed.bin") && shell.find(CoreReport::kUploaded, u"stuck.bin");
  }));
  EXPECT_TRUE(hostedEquals(uploaded("delayed.bin"), delayedBytes));
  EXPECT_TRUE(hostedEquals(uploaded("stuck.bin"), stuckBytes));
  const Json registered = emulator->get("/log?action=FTP_PROCESS_NEW_FILE");
  EXPECT_EQ(registered.size(), 2u);
  EXPECT_EQ(group(u"stuck")->fileCount(), 0u);
  ASSERT_NE(rowOf(later), nullptr);
  EXPECT_EQ(rowOf(later)->hostName, u"?");
  addAccount(u"elsewhere");
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }));
  // The moved file did not end unfinished.
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);
}

// A registration: the exact request, then the new account in config.ini
// on disk as soon as it is finished (the password is shown only once), and
// message 123 with the e-mail and the password. While it runs a second
// one is refused; it is finished once.
TEST_F(ClientDialogsTest, ARegisteredAccountIsInConfigIniAtOnce) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  std::u16string message;
  EXPECT_TRUE(core->registrationEnded());
  EXPECT_EQ(core->finishRegistration(message), kRegistrationNotRun);
  // The answer comes late, so the second attempt meets the first running.
  ASSERT_TRUE(emulator->fault(R"({"match": "USER_REGISTRATION", "mode": "delay", "delay": 0.5, "times": 1})"));
  const std::u16string email = u"ann+tag@mail.example.org";
  ASSERT_TRUE(core->beginRegistration(email, u"brevlin"));
  EXPECT_FALSE(core->beginRegistration(u"other@mail.example.org", u"brevlin"));
  EXPECT_FALSE(core->registrationEnded());
  ASSERT_TRUE(registrationEnds());

  EXPECT_EQ(emulator->lastBody("action=USER_REGISTRATION"),
            "action=USER_REGISTRATION&login=ann%2Btag@mail.example.org&project=brevlin");
  EXPECT_EQ(emulator->count("action=USER_REGISTRATION"), 1);
  std::string password;
  const Json known = emulator->get("/state")["accounts"];
  for (size_t i = 0; i < known.size(); ++i)
    if (known[i]["login"].text == toUtf8(email)) password = known[i]["password"].text;
  ASSERT_FALSE(password.empty());

  EXPECT_EQ(core->finishRegistration(message), kRegistered);
  const std::vector<StoredAccount> onDisk = readAccounts(configOnDisk());
  ASSERT_EQ(onDisk.size(), 1u);
  EXPECT_EQ(onDisk[0].name, email);
  EXPECT_EQ(onDisk[0].login, email);
  EXPECT_EQ(onDisk[0].hash, passwordHash(u16(password)));
  EXPECT_EQ(onDisk[0].project, u"brevlin");
  EXPECT_TRUE(onDisk[0].autoConnect);
  EXPECT_NE(message.find(email), std::u16string::npos) << toUtf8(message);
  EXPECT_NE(message.find(u16(password)), std::u16string::npos) << toUtf8(message);
  EXPECT_EQ(core->finishRegistration(message), kRegistrationNotRun);
  EXPECT_EQ(readAccounts(core->store()).size(), 1u);
}

// Every other outcome shows its message and stores nothing, an "OK"
// without a password among them.
TEST_F(ClientDialogsTest, AFailedRegistrationStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  const struct {
    const char* fault;  // the service's answer
    int32_t result;
    unsigned message;
  } cases[] = {
      {R"({"mode": "raw", "text": "OK,ann@mail.example.org"})", kRegistrationFailed, 126},
      {R"({"mode": "raw", "text": "OK,ann@mail.example.org,   "})", kRegistrationFailed, 126},
      {R"({"mode": "no", "reason": " Already Registered "})", kAlreadyRegistered, 124},
      {R"({"mode": "no", "reason": "bad email"})", kBadEmail, 125},
      {R"({"mode": "no", "reason": "busy"})", kRegistrationFailed, 126},
      {R"({"mode": "status", "status": 500})", kRegistrationFailed, 126},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(emulator->post("/faults/clear", "{}"));
    std::string rule = c.fault;
    rule.insert(1, R"("match": "USER_REGISTRATION", )");
    ASSERT_TRUE(emulator->fault(rule));
    ASSERT_TRUE(core->beginRegistration(u"ann@mail.example.org", u"brevlin"));
    ASSERT_TRUE(registrationEnds());
    std::u16string message;
    EXPECT_EQ(core->finishRegistration(message), c.result);
    EXPECT_EQ(message, loadString(c.message));
    EXPECT_TRUE(readAccounts(core->store()).empty());
    EXPECT_FALSE(core->store().has(u"accounts"));
  }
}

// The language the client runs in is the one the settings sheet shows:
// confirming the sheet unchanged keeps it (and says nothing about a new
// language), whichever language was stored.
TEST_F(ClientDialogsTest, TheSheetStartsFromTheLanguageInUse) {
  // A config.ini that chose the second language.
  ASSERT_NO_FATAL_FAILURE(startCore([](ConfigStore& s) { s.setInt(u"lang", 1); }));
  ASSERT_TRUE(core->store().save(ClientCore::kConfigFile).written);
  core.reset();
  ASSERT_NO_FATAL_FAILURE(startCore());
  ASSERT_GE(core->languages().size(), 2u);
  EXPECT_EQ(core->settings().language, 1);
  core->create(u"");
  EXPECT_EQ(core->settings().language, 1);
  const ClientCore::SettingsApplied applied = core->applySettings(core->settings(), 0);
  EXPECT_FALSE(applied.languageChanged);
  int32_t stored = -1;
  EXPECT_TRUE(configOnDisk().getInt(u"lang", stored));
  EXPECT_EQ(stored, 1);
}

// The confirmed settings sheet: the record and the stored keys take the
// new values, the engines' keys within their ranges whatever came in, and
// config.ini holds them; the shell learns what it still has to do.
TEST_F(ClientDialogsTest, ConfirmedSettingsAreStoredWithinTheirRanges) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  const Settings before = core->settings();

  Settings same = before;
  const ClientCore::SettingsApplied unchanged = core->applySettings(same, same.autostart);
  EXPECT_FALSE(unchanged.hideChanged);
  EXPECT_FALSE(unchanged.languageChanged);
  EXPECT_EQ(unchanged.autostartResult, 1);

  // Each engine setting: what a caller passes, and what is stored.
  const struct {
    int32_t Settings::*field;
    const char16_t* key;
    int32_t low, high;  // stored for 0 and for 99
  } engine[] = {
      {&Settings::upload, u"upload", 1, 6},       {&Settings::download, u"download", 1, 6},
      {&Settings::attempts, u"attempts", 0, 5},   {&Settings::timeout, u"timeout", 10, 99},
      {&Settings::timeoutatt, u"timeoutatt", 0, 10},
  };
  for (int32_t given : {0, 99}) {
    Settings confirmed = before;
    for (const auto& e : engine) confirmed.*e.field = given;
    confirmed.hidden = before.hidden ? 0 : 1;
    confirmed.language = before.language + 1;
    confirmed.spylinks = 0;
    confirmed.reports = 0;
    confirmed.destdir = home.file(u"elsewhere");
    const ClientCore::SettingsApplied applied = core->applySettings(confirmed, confirmed.autostart);
    EXPECT_EQ(applied.hideChanged, given == 0);  // the second time it is as before
    EXPECT_EQ(applied.languageChanged, given == 0);
    EXPECT_FALSE(applied.watchClipboard);
    EXPECT_FALSE(applied.pollReports);
    const ConfigStore disk = configOnDisk();
    for (const auto& e : engine) {
      int32_t stored = -1;
      EXPECT_TRUE(disk.getInt(e.key, stored));
      EXPECT_EQ(stored, given == 0 ? e.low : e.high) << toUtf8(e.key) << " " << given;
      EXPECT_EQ(core->settings().*e.field, stored) << toUtf8(e.key);
    }
    int32_t value = -1;
    EXPECT_TRUE(disk.getInt(u"lang", value));
    EXPECT_EQ(value, before.language + 1);
    EXPECT_TRUE(disk.getInt(u"spylinks", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(disk.getInt(u"reports", value));
    EXPECT_EQ(value, 0);
    std::u16string folder;
    EXPECT_TRUE(disk.getText(u"destdir", folder));
    EXPECT_EQ(folder, platform::withTrailingSeparator(home.file(u"elsewhere")));
  }
}

// The automatic start follows the sheet's box when it changed, and only then.
TEST_F(ClientDialogsTest, TheAutomaticStartFollowsTheSheet) {
  const char* was = std::getenv("XDG_CONFIG_HOME");
  const std::string previous = was ? was : "";
  test::setEnv("XDG_CONFIG_HOME", toUtf8(home.file(u"xdg")).c_str());  // POSIX entry folder
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  autostartDisable();
  Settings confirmed = core->settings();
  confirmed.autostart = 1;
  EXPECT_EQ(core->applySettings(confirmed, 0).autostartResult, 1);
  EXPECT_EQ(autostartQuery(), 1);
  // The box as it was: the entry is left alone (here: not written again).
  autostartDisable();
  EXPECT_EQ(core->applySettings(confirmed, 1).autostartResult, 1);
  EXPECT_EQ(autostartQuery(), 0);
  ASSERT_EQ(autostartEnable(), 1);
  confirmed.autostart = 0;
  EXPECT_EQ(core->applySettings(confirmed, 1).autostartResult, 1);
  EXPECT_EQ(autostartQuery(), 0);
  test::setEnv("XDG_CONFIG_HOME", previous.c_str());
}

}  // namespace
}  // namespace brevlin
