// The update check and download as the shell drives them, against the
// service emulator: what each answer shows after a check from the menu and
// an automatic one, "autoupdate", the package download's outcome, the
// periodic check, and the hand-over to the updater.
#include "client/client_updates.h"

#include <cstdlib>

#include "brevlin_settings.h"
#include "channels/updates.h"
#include "client_core_fixture.h"
#include "net/http_client.h"
#include "updater_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace brevlin::coretest {
namespace {

namespace fixtures = updater::fixtures;

constexpr UpdateNotice::Kind kNothing = UpdateNotice::kNothing;
constexpr UpdateNotice::Kind kBusy = UpdateNotice::kBusy;
constexpr UpdateNotice::Kind kDownloadNow = UpdateNotice::kDownloadNow;
constexpr UpdateNotice::Kind kOffer = UpdateNotice::kOffer;
constexpr UpdateNotice::Kind kLatest = UpdateNotice::kLatest;
constexpr UpdateNotice::Kind kFailed = UpdateNotice::kFailed;

// The package goes to the temporary folder: here a folder of the test's own.
class TempFolderOf {
 public:
  explicit TempFolderOf(const std::u16string& folder) {
    for (const char* name : kNames) {
      const char* old = std::getenv(name);
      saved_.push_back(old ? old : "");
      test::setEnv(name, toUtf8(folder).c_str());
    }
  }
  ~TempFolderOf() {
    for (size_t i = 0; i < saved_.size(); ++i) test::setEnv(kNames[i], saved_[i].c_str());
  }

 private:
  static constexpr const char* kNames[] = {"TMPDIR", "TMP", "TEMP"};
  std::vector<std::string> saved_;
};

class ClientUpdatesTest : public ClientCoreTest {
 protected:
  void SetUp() override {
    ClientCoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    temp_ = std::make_unique<TempFolderOf>(home.path());
  }
  void TearDown() override {
    core.reset();
    temp_.reset();
    ClientCoreTest::TearDown();
  }

  ClientUpdates& updates() { return core->updates(); }

  void versionLine(const std::string& line) {
    ASSERT_TRUE(emulator->settings("{\"version_line\": " + test::jsonQuote(line) + "}"));
  }

  // One check to its end, as timer 2 and message 1026 see it.
  UpdateNotice check(bool automatic, bool popup) {
    EXPECT_EQ(updates().beginCheck(automatic).kind, kNothing);
    updates().waitForWorkers();
    EXPECT_TRUE(updates().checkEnded());
    return updates().checkFinished(popup);
  }

  // The offer of "1.72" accepted and the package download run to its end.
  void downloadOffered() {
    versionLine("1.72,next.bvd");
    EXPECT_EQ(check(false, false).kind, kOffer);
    ASSERT_TRUE(updates().beginDownload());
    updates().waitForWorkers();
    ASSERT_TRUE(updates().downloadEnded());
  }

  int32_t autoUpdate() {
    int32_t value = -1;
    core->store().getInt(u"autoupdate", value);
    return value;
  }
  int32_t autoUpdateOnDisk() {
    int32_t value = -1;
    configOnDisk().getInt(u"autoupdate", value);
    return value;
  }

 private:
  std::unique_ptr<TempFolderOf> temp_;
};

TEST_F(ClientUpdatesTest, EachAnswerShowsWhatItMeans) {
  startCore();
  const struct {
    const char* line;  // the version file's first line; null: the file is not found
    const char16_t* version;
    int32_t result;
    UpdateNotice::Kind manual;  // asked from the menu
    UpdateNotice::Kind automatic;
    const char* package;  // what an offer downloads
  } cases[] = {
      {"1.71,x.bvd", u"1.71", 0, kLatest, kNothing, nullptr},
      {"1.72", u"", 1, kFailed, kNothing, nullptr},
      {"1.72b,x.bvd", u"1.72b", 0, kFailed, kNothing, nullptr},
      {"1.9,x.bvd", u"1.9", 0, kOffer, kOffer, "x.bvd"},
      {"1.100,x.bvd", u"1.100", 0, kLatest, kNothing, nullptr},
      {"  1.72,next.bvd  ", u"1.72", 0, kOffer, kOffer, "next.bvd"},
      {"10.0,x.bvd", u"10.0", 0, kOffer, kOffer, "x.bvd"},
      {"1.70,x.bvd", u"1.70", 0, kLatest, kNothing, nullptr},
      {"", u"", 1, kFailed, kNothing, nullptr},
      {nullptr, u"", kHttpFailed, kFailed, kNothing, nullptr},
  };
  ASSERT_EQ(std::string(settings::kVersionText), "1.71");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(not found)");
    ASSERT_TRUE(emulator->clean());
    if (c.line) {
      versionLine(c.line);
    } else {
      ASSERT_TRUE(emulator->fault(R"({"match": "version", "mode": "status", "status": 404})"));
    }
    // From the menu, as a message box and as the popup; then the program's own.
    for (const bool popup : {false, true}) {
      const UpdateNotice notice = check(false, popup);
      EXPECT_EQ(notice.kind, c.manual);
      EXPECT_EQ(notice.popup, popup && c.manual != kNothing);
    }
    const UpdateNotice notice = check(true, true);
    EXPECT_EQ(notice.kind, c.automatic);
    EXPECT_EQ(notice.popup, c.automatic == kOffer);
    EXPECT_EQ(toUtf8(updates().answer().version), toUtf8(c.version));
    EXPECT_EQ(updates().answer().result, c.result);
    if (c.package) {
      EXPECT_EQ(toUtf8(notice.version), toUtf8(c.version));
      EXPECT_EQ(toUtf8(updates().answer().packageUrl), "http://" + emulator->serviceHost() + "/client/" + c.package);
    }
    // Every check asked the version file's address once.
    EXPECT_EQ(emulator->count("leaf=version.txt"), 3);
  }
}

TEST_F(ClientUpdatesTest, AutoUpdateDownloadsWithoutAsking) {
  startCore([](ConfigStore& store) { store.setInt(u"autoupdate", 1); });
  versionLine("1.72,next.bvd");
  for (const bool automatic : {true, false}) {
    const UpdateNotice notice = check(automatic, true);
    EXPECT_EQ(notice.kind, kDownloadNow);
    EXPECT_FALSE(notice.popup);
  }
  // No newer version: nothing to download, whatever the key says.
  versionLine("1.71,next.bvd");
  EXPECT_EQ(check(false, false).kind, kLatest);
}

// A second request while a check runs starts no second check; its flag
// replaces the first one's.
TEST_F(ClientUpdatesTest, RunningCheckIsNotStartedTwice) {
  startCore();
  versionLine("1.71,x.bvd");
  ASSERT_TRUE(emulator->fault(R"({"match": "version", "mode": "delay", "delay": 0.5, "times": 1})"));
  EXPECT_EQ(updates().beginCheck(false).kind, kNothing);
  EXPECT_EQ(updates().beginCheck(true).kind, kNothing);
  updates().waitForWorkers();
  EXPECT_EQ(updates().checkFinished(false).kind, kNothing);
  EXPECT_EQ(emulator->count("leaf=version.txt"), 1);
}

TEST_F(ClientUpdatesTest, CheckWhileTheDownloadRunsIsBusy) {
  startCore();
  ASSERT_TRUE(emulator->package("next.bvd", std::string(fixtures::normal)));
  // The package's answer waits long enough for the test to look.
  ASSERT_TRUE(emulator->fault(R"({"match": "package", "mode": "delay", "delay": 30})"));
  versionLine("1.72,next.bvd");
  ASSERT_EQ(check(false, false).kind, kOffer);
  ASSERT_TRUE(updates().beginDownload());
  EXPECT_FALSE(updates().downloadEnded());
  const int before = emulator->count("leaf=version.txt");
  for (const bool automatic : {false, true}) EXPECT_EQ(updates().beginCheck(automatic).kind, kBusy);
  // A second download does not start either.
  EXPECT_FALSE(updates().beginDownload());
  EXPECT_EQ(emulator->count("leaf=version.txt"), before);
  // The core's end stops the download at once.
  core.reset();
}

TEST_F(ClientUpdatesTest, OnlyAGoodPackageIsOffered) {
  const std::string good(fixtures::normal);
  const struct {
    const char* what;
    std::string package;
    const char* fault;  // a rule for "package"
    bool ready;
  } cases[] = {
      {"cut short", good, R"({"match": "package", "mode": "truncate"})", false},
      {"longer, no length", good, R"({"match": "package", "mode": "oversize"})", false},
      {"announced above the cap", good, R"({"match": "package", "mode": "oversize", "length": 100000000})",
       false},
      {"unsigned", std::string(fixtures::unsigned_), nullptr, false},
      {"signed by another key", std::string(fixtures::wrong_key), nullptr, false},
      {"good", good, nullptr, true},
  };
  startCore();
  const std::u16string package = updates().packagePath();
  EXPECT_EQ(package, platform::withTrailingSeparator(home.path()) + u"brevlin.bvd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(emulator->clean());
    ASSERT_TRUE(emulator->package("next.bvd", c.package));
    if (c.fault) {
      ASSERT_TRUE(emulator->fault(c.fault));
    }
    core->store().setInt(u"autoupdate", 0);
    downloadOffered();
    if (HasFatalFailure()) return;
    EXPECT_EQ(emulator->count("leaf=next.bvd"), 1);
    EXPECT_EQ(updates().packageReady(), c.ready);
    // Offered: "autoupdate" back to 0, on disk too; else it stays 1, so the
    // next check downloads again without asking.
    EXPECT_EQ(autoUpdate(), c.ready ? 0 : 1);
    EXPECT_EQ(autoUpdateOnDisk(), c.ready ? 0 : 1);
    if (c.ready)
      EXPECT_EQ(test::readBytes(package), c.package);
    else
      EXPECT_FALSE(platform::pathExists(package));
  }
  // Declined: the package stays for the updater, and the next check offers
  // the version again.
  EXPECT_TRUE(platform::fileExists(package));
  EXPECT_EQ(check(false, false).kind, kOffer);
}

TEST_F(ClientUpdatesTest, NoDownloadWithoutAnOffer) {
  startCore();
  EXPECT_FALSE(updates().beginDownload());
  EXPECT_EQ(autoUpdate(), -1);
  versionLine("1.71,x.bvd");
  EXPECT_EQ(check(false, false).kind, kLatest);
  EXPECT_FALSE(updates().beginDownload());
  EXPECT_FALSE(updates().packageReady());
}

TEST_F(ClientUpdatesTest, PeriodicCheckEvery181Minutes) {
  startCore();
  for (int round = 0; round < 2; ++round) {
    for (int minute = 1; minute <= 180; ++minute) ASSERT_FALSE(updates().minuteTick()) << minute;
    EXPECT_TRUE(updates().minuteTick());
  }
}

// ---- The hand-over to the updater -----------------------------------------------

// A program folder of the test's own: the language list and libraries of
// the test program's folder, and the updater when `updater` is given.
std::u16string programFolderWith(const test::ScratchDir& dir, const std::string& updater) {
  std::u16string real;
  EXPECT_TRUE(platform::programFolder(real));
  const std::u16string folder = dir.file(u"program");
  EXPECT_TRUE(platform::createFolderTree(folder));
  for (const std::u16string& name : {fromUtf8(settings::kLangListName), std::u16string(u"brevlin_en.dll"),
                                    std::u16string(u"brevlin_de.dll")})
    test::writeBytes(platform::withTrailingSeparator(folder) + name,
                     test::readBytes(platform::withTrailingSeparator(real) + name));
  if (!updater.empty()) {
    const std::u16string path = platform::withTrailingSeparator(folder) + u"update.exe";
    test::writeBytes(path, updater);
#ifndef _WIN32
    chmod(toUtf8(path).c_str(), 0755);
#endif
  }
  return folder;
}

TEST_F(ClientUpdatesTest, MissingUpdaterIsReported) {
  startCore({}, nullptr, programFolderWith(home, {}));
  EXPECT_FALSE(updates().startUpdater());
}

// The current folder has moved (a file dialog does that) to one holding
// another "update.exe": the updater of the program folder starts, there.
TEST_F(ClientUpdatesTest, UpdaterStartsFromTheProgramFolder) {
  const std::u16string elsewhere = home.file(u"elsewhere");
  ASSERT_TRUE(platform::createFolderTree(elsewhere));
  const std::u16string mark = home.file(u"started.txt");
#ifdef _WIN32
  // A real program as the updater, and no program at all in its place
  // elsewhere: only the right one can start.
  std::u16string real;
  ASSERT_TRUE(platform::programFolder(real));
  const std::string updater = test::readBytes(platform::withTrailingSeparator(real) + u"brevlin_platform_alone.exe");
  const std::string decoy = "not a program";
#else
  // Each records where it ran and as what.
  const std::string record = "echo \"$(pwd)|$0\" > \"" + toUtf8(mark) + ".tmp\" && mv \"" + toUtf8(mark) +
                             ".tmp\" \"" + toUtf8(mark) + "\"\n";
  const std::string updater = "#!/bin/sh\n" + record;
  const std::string decoy = "#!/bin/sh\necho decoy > \"" + toUtf8(mark) + "\"\n";
#endif
  const std::u16string program = programFolderWith(home, updater);
  test::writeBytes(elsewhere + platform::kPathSeparator + u"update.exe", decoy);
#ifndef _WIN32
  chmod(toUtf8(elsewhere + u"/update.exe").c_str(), 0755);
#endif
  startCore({}, nullptr, program);
  ASSERT_TRUE(platform::setCurrentFolder(elsewhere));
  ASSERT_TRUE(updates().startUpdater());
#ifndef _WIN32
  ASSERT_TRUE(test::waitForFile(mark));
  EXPECT_EQ(test::readBytes(mark), toUtf8(program) + "|" + toUtf8(program) + "/update.exe\n");
#endif
}

}  // namespace
}  // namespace brevlin::coretest
