// Whole updater runs against a recording host: files in a scratch folder,
// the uninstall entry in a map, progress and started programs in a log.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "update_public_key.h"
#include "updater/update_run.h"
#include "updater/updater_test_support.h"
#include "updater_fixtures.h"

namespace brevlin::updater {
namespace {

using test::RecordingHost;

const std::vector<int> kAllSteps = {10, 30, 50, 60, 100};
const char kThanks[] = "http://web.test/?page=thanks";
const std::string kStartClient = "start - brevlin.exe shown";
const std::string kThanksStart =
    std::string("start open rundll32.exe url.dll,FileProtocolHandler ") + kThanks + " shown";

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() : root_(toUtf8(scratch_.path()) + "/"), host_(root_) {
    for (const char* d : {"temp", "windows", "windows/Temp", "startup", "program"}) {
      platform::createFolder(scratch_.path() + u"/" + fromUtf8(d));
    }
    put("program/brevlin.exe", "old client\n");
    put("program/readme.txt", "old readme\n");
    put("startup/Brevlin.lnk", "link");
    host_.registry[kDisplayVersion] = "1.71";
    host_.registry[kPublisher] = "Old Publisher";
  }

  std::string path(const std::string& rel) { return root_ + rel; }
  void put(const std::string& rel, std::string_view bytes) {
    brevlin::test::writeBytes(fromUtf8(path(rel)), std::string(bytes));
  }
  bool has(const std::string& rel) {
    std::string out;
    return readSmallFile(*host_.system, path(rel), 1 << 20, out);
  }
  std::string get(const std::string& rel) {
    std::string out;
    EXPECT_TRUE(readSmallFile(*host_.system, path(rel), 1 << 20, out)) << rel;
    return out;
  }
  // Every name in the program folder, sorted.
  std::vector<std::string> programFiles() {
    std::vector<platform::FolderEntry> entries;
    platform::listFolder(scratch_.path() + u"/program", entries);
    std::vector<std::string> names;
    for (const auto& e : entries) {
      names.push_back(toUtf8(e.name));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  UpdateOutcome run(bool skip = false) {
    UpdateOptions options;
    options.skipUpdaterEntries = skip;
    options.mask = fixtures::kMask;
    options.keyX = kUpdateKeyX;
    options.keyY = kUpdateKeyY;
    host_.progress.clear();
    host_.log.clear();
    const UpdateOutcome outcome = runUpdate(host_, options);
    finishUpdate(host_, outcome, kThanks);
    return outcome;
  }

  brevlin::test::ScratchDir scratch_;
  std::string root_;
  RecordingHost host_;
};

TEST_F(UpdateRunTest, NoPackageIsASuccessThatTouchesNothing) {
  const UpdateOutcome o = run();
  EXPECT_TRUE(o.success);
  EXPECT_EQ(host_.progress, std::vector<int>{100});
  EXPECT_EQ(host_.log, (std::vector<std::string>{"sleep 1000", "close", kThanksStart, kStartClient}));
  EXPECT_TRUE(has("startup/Brevlin.lnk"));
  EXPECT_EQ(host_.registry[kDisplayVersion], "1.71");
  EXPECT_FALSE(has("temp/brevlin.old"));
}

TEST_F(UpdateRunTest, NormalInstall) {
  for (auto package : {fixtures::normal, fixtures::normal_stored}) {
    put("temp/brevlin.bvd", package);
    put("temp/brevlin.pak", "stale archive");
    host_.registry[kDisplayVersion] = "1.71";
    const UpdateOutcome o = run();
    ASSERT_TRUE(o.success) << errorName(o.error);
    EXPECT_FALSE(o.updaterOnly);
    EXPECT_FALSE(o.hasAutorun);
    EXPECT_EQ(host_.progress, kAllSteps);
    EXPECT_EQ(host_.log, (std::vector<std::string>{"sleep 1000", "close", kThanksStart, kStartClient}));
    EXPECT_EQ(get("program/brevlin.exe"), "new client\n");
    EXPECT_EQ(get("program/readme.txt").size(), 400u * 32u);
    EXPECT_EQ(get("program/nnnnnnnnnnnnnnnnnnnnnnnnnnn.txt"), "thirty-one\n");
    EXPECT_EQ(programFiles(),
              (std::vector<std::string>{"brevlin.exe", "company.bvu", "nnnnnnnnnnnnnnnnnnnnnnnnnnn.txt",
                                        "readme.txt", "version.bvu"}));
    EXPECT_FALSE(has("temp/brevlin.bvd"));
    EXPECT_FALSE(has("temp/brevlin.pak"));
    EXPECT_FALSE(has("startup/Brevlin.lnk"));
    EXPECT_EQ(get("temp/brevlin.old"), "1.71");
    EXPECT_EQ(host_.registry[kDisplayVersion], "1.72");
    EXPECT_EQ(host_.registry[kPublisher], "Brevlin Software");  // up to the zero byte
  }
}

TEST_F(UpdateRunTest, RegistryIsLeftAloneWithoutTheKey) {
  put("temp/brevlin.bvd", fixtures::normal);
  host_.keyExists = false;
  // Without the key the installed version is unknown: the old location is
  // used, so the package goes there.
  put("windows/Temp/brevlin.upd", fixtures::normal);
  const UpdateOutcome o = run();
  EXPECT_TRUE(o.success);
  EXPECT_TRUE(o.legacyLocation);
  EXPECT_EQ(get("program/brevlin.exe"), "new client\n");
  EXPECT_FALSE(has("windows/Temp/brevlin.upd"));
  EXPECT_TRUE(has("temp/brevlin.bvd"));
  EXPECT_FALSE(has("temp/brevlin.old"));
}

TEST_F(UpdateRunTest, InstalledVersionChoosesThePackageLocation) {
  struct Case {
    const char* installed;  // nullptr: no value
    bool legacy;
  } cases[] = {{nullptr, true}, {"1.6", true},  {"1.69", true}, {"1.100", true}, {"1.70", false},
               {"1.71", false}, {"1.8", false}, {"2", false},   {"", true}};
  for (const auto& c : cases) {
    host_.registry.erase(kDisplayVersion);
    if (c.installed) host_.registry[kDisplayVersion] = c.installed;
    put("program/brevlin.exe", "old client\n");
    put(c.legacy ? "windows/Temp/brevlin.upd" : "temp/brevlin.bvd", fixtures::normal);
    const UpdateOutcome o = run();
    const char* what = c.installed ? c.installed : "(none)";
    EXPECT_TRUE(o.success) << what;
    EXPECT_EQ(o.legacyLocation, c.legacy) << what;
    EXPECT_EQ(get("program/brevlin.exe"), "new client\n") << what;
    EXPECT_FALSE(has("windows/Temp/brevlin.upd")) << what;
    EXPECT_FALSE(has("temp/brevlin.bvd")) << what;
    EXPECT_FALSE(has("windows/Temp/brevlin.pak") || has("temp/brevlin.pak")) << what;
  }
}

TEST_F(UpdateRunTest, UpdaterEntriesTakeTwoRuns) {
  put("temp/brevlin.bvd", fixtures::two_run);
  UpdateOutcome o = run();
  ASSERT_TRUE(o.success) << errorName(o.error);
  EXPECT_TRUE(o.updaterOnly);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"sleep 1000", "close", "start - update.bat hidden"}));
  EXPECT_EQ(programFiles(),
            (std::vector<std::string>{"brevlin.exe", "readme.txt", "update-helper.dll", "update.bat"}));
  EXPECT_EQ(get("program/brevlin.exe"), "old client\n");
  EXPECT_TRUE(has("temp/brevlin.bvd"));
  EXPECT_FALSE(has("temp/brevlin.pak"));
  EXPECT_TRUE(has("startup/Brevlin.lnk"));
  EXPECT_EQ(host_.registry[kDisplayVersion], "1.71");

  put("program/update.bat", "changed by the first run's script");
  o = run(/*skip=*/true);
  ASSERT_TRUE(o.success) << errorName(o.error);
  EXPECT_FALSE(o.updaterOnly);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"sleep 1000", "close", kThanksStart, kStartClient}));
  EXPECT_EQ(get("program/update.bat"), "changed by the first run's script");
  EXPECT_EQ(get("program/Update.txt"), "capital U: an ordinary file\n");
  EXPECT_EQ(get("program/brevlin.exe"), "new client\n");
  EXPECT_FALSE(has("temp/brevlin.bvd"));
  EXPECT_EQ(host_.registry[kDisplayVersion], "1.73");
}

TEST_F(UpdateRunTest, AutorunIsStartedInsteadOfTheClient) {
  put("temp/brevlin.bvd", fixtures::autorun);
  const UpdateOutcome o = run();
  EXPECT_TRUE(o.success);
  EXPECT_TRUE(o.hasAutorun);
  EXPECT_EQ(host_.log,
            (std::vector<std::string>{"sleep 1000", "close", kThanksStart, "start - autorun.bat hidden"}));
}

TEST_F(UpdateRunTest, VersionTextOf16BytesIsIgnored) {
  put("temp/brevlin.bvd", fixtures::long_version);
  const UpdateOutcome o = run();
  EXPECT_TRUE(o.success);
  EXPECT_EQ(host_.registry[kDisplayVersion], "1.71");
  EXPECT_FALSE(has("temp/brevlin.old"));
  EXPECT_EQ(host_.registry[kPublisher], "Brevlin Software");
}

std::string withAlteredArchiveByte(std::string_view package, size_t at) {
  std::string archive;
  for (size_t i = kHeaderSize; i < package.size(); ++i) {
    archive.push_back(static_cast<char>(package[i] ^ package[(i - kHeaderSize) % kHeaderSize]));
  }
  archive[at] = static_cast<char>(archive[at] ^ 0x01);
  return scramblePackage(archive, fixtures::kMask);
}

TEST_F(UpdateRunTest, BadPackagesFailWithoutTouchingTheInstallation) {
  struct Case {
    std::string what;
    std::string package;
    UpdateError error;
    std::vector<int> progress;
  };
  std::string badDigest(fixtures::normal);
  badDigest[0] = static_cast<char>(badDigest[0] ^ 0x80);
  uint8_t emptyDigest[16];
  {
    Digest md5(DigestKind::Md5);
    md5.finish(emptyDigest);
  }
  std::string matchingEmpty;
  for (uint8_t b : emptyDigest) matchingEmpty.push_back(static_cast<char>(b ^ fixtures::kMask));
  std::vector<Case> cases = {
      {"empty file", "", UpdateError::PackageSize, {100}},
      {"shorter than 16 bytes", "0123456789abcde", UpdateError::PackageSize, {100}},
      {"exactly 16 bytes", std::string(16, 'x'), UpdateError::Digest, {10, 30, 50, 60, 100}},
      {"16 bytes, matching header", matchingEmpty, UpdateError::Signature, {10, 30, 50, 60, 100}},
      {"wrong digest", badDigest, UpdateError::Digest, {10, 30, 50, 60, 100}},
      {"cut short", std::string(fixtures::normal.substr(0, 300)), UpdateError::Digest, kAllSteps},
      {"unsigned", std::string(fixtures::unsigned_), UpdateError::Signature, kAllSteps},
      {"another key", std::string(fixtures::wrong_key), UpdateError::Signature, kAllSteps},
      {"tampered", withAlteredArchiveByte(fixtures::normal, 60), UpdateError::Signature, kAllSteps},
      // The unzip code refuses an archive without entries when it opens it.
      {"no entries", std::string(fixtures::empty_archive), UpdateError::ArchiveOpen, kAllSteps},
  };
  for (const auto& h : fixtures::kHostile) {
    cases.push_back(
        {"hostile " + std::string(h.name), std::string(h.package), UpdateError::EntryName, kAllSteps});
  }
  for (const auto& c : cases) {
    put("temp/brevlin.bvd", c.package);
    const UpdateOutcome o = run();
    EXPECT_FALSE(o.success) << c.what;
    EXPECT_EQ(o.error, c.error) << c.what << ": " << errorName(o.error);
    EXPECT_EQ(host_.progress, c.progress) << c.what;
    EXPECT_EQ(host_.log, (std::vector<std::string>{"failure", "close", kStartClient})) << c.what;
    EXPECT_EQ(programFiles(), (std::vector<std::string>{"brevlin.exe", "readme.txt"})) << c.what;
    EXPECT_EQ(get("program/brevlin.exe"), "old client\n") << c.what;
    EXPECT_FALSE(has("temp/brevlin.bvd")) << c.what;
    EXPECT_FALSE(has("temp/brevlin.pak")) << c.what;
    EXPECT_FALSE(has("temp/brevlin.old")) << c.what;
    EXPECT_TRUE(has("startup/Brevlin.lnk")) << c.what;
    EXPECT_EQ(host_.registry[kDisplayVersion], "1.71") << c.what;
  }
}

TEST_F(UpdateRunTest, ShortWriteOfAnEntryKeepsTheOldFile) {
  put("temp/brevlin.bvd", fixtures::normal);
  host_.faulty.shortWritePath = path("program/readme.txt.bvpart");
  host_.faulty.writeBudget = 2000;
  const UpdateOutcome o = run();
  EXPECT_FALSE(o.success);
  EXPECT_EQ(o.error, UpdateError::Entry);
  EXPECT_EQ(get("program/readme.txt"), "old readme\n");
  EXPECT_FALSE(has("program/readme.txt.bvpart"));
  EXPECT_EQ(host_.log, (std::vector<std::string>{"failure", "close", kStartClient}));
  EXPECT_FALSE(has("temp/brevlin.bvd"));
}

TEST_F(UpdateRunTest, FilesThatCannotBeWrittenAreSkipped) {
  struct Case {
    const char* what;
    bool create;  // refuse the temporary file, else refuse the rename
  } cases[] = {{"cannot create", true}, {"cannot replace (in use)", false}};
  for (const auto& c : cases) {
    put("temp/brevlin.bvd", fixtures::normal);
    put("program/readme.txt", "old readme\n");
    host_.faulty.refuseCreate = c.create ? path("program/readme.txt.bvpart") : "";
    host_.faulty.refuseReplaceTo = c.create ? "" : path("program/readme.txt");
    const UpdateOutcome o = run();
    EXPECT_TRUE(o.success) << c.what;
    EXPECT_EQ(get("program/readme.txt"), "old readme\n") << c.what;
    EXPECT_FALSE(has("program/readme.txt.bvpart")) << c.what;
    EXPECT_EQ(get("program/brevlin.exe"), "new client\n") << c.what;
  }
}

TEST_F(UpdateRunTest, ArchiveThatCannotBeCreatedFails) {
  put("temp/brevlin.bvd", fixtures::normal);
  host_.faulty.refuseCreate = path("temp/brevlin.pak");
  const UpdateOutcome o = run();
  EXPECT_EQ(o.error, UpdateError::ArchiveCreate);
  EXPECT_EQ(host_.progress, std::vector<int>{100});
  EXPECT_FALSE(has("temp/brevlin.bvd"));
}

TEST(UpdateRun, ThanksPageUrl) {
  EXPECT_EQ(thanksPageUrl("service.brevlin.example"), "http://service.brevlin.example/?page=thanks");
}

}  // namespace
}  // namespace brevlin::updater
