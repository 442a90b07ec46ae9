// The update check's reading of the version file and its comparison of
// versions; the package download against the service emulator: only a whole
// package that passes the updater's checks stays on disk.
#include "channels/updates.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "net/http_client.h"
#include "platform/file.h"
#include "service/service_fixture.h"
#include "support/test_support.h"
#include "updater_fixtures.h"

namespace brevlin {
namespace {

namespace fixtures = updater::fixtures;

TEST(UpdateAnswer, FirstLineGivesVersionAndPackage) {
  const std::u16string check = u"http://host/client/ver.txt";
  const std::string long130(130, 'a');
  const struct {
    std::string answer;
    const char16_t* version;
    const char16_t* url;
    int32_t result;
  } cases[] = {
      {"1.72,next.bvd\r\n", u"1.72", u"http://host/client/next.bvd", 0},
      {"1.72,next.bvd", u"1.72", u"http://host/client/next.bvd", 0},
      // Blanks around the line go before it is split.
      {" \t1.72,x.bvd  \r\n1.99,y.bvd\r\n", u"1.72", u"http://host/client/x.bvd", 0},
      // Leading commas are skipped; the rest after the version's comma is the name.
      {",,1.80,x.bvd,y", u"1.80", u"http://host/client/x.bvd,y", 0},
      {"1.72b,x.bvd", u"1.72b", u"http://host/client/x.bvd", 0},
      // Without a package name the version goes too.
      {"1.72", u"", u"", 1},
      {"1.72,\r\n", u"", u"", 1},
      {"1.72\r,x.bvd", u"", u"", 1},
      {"1.72\n,x.bvd", u"", u"", 1},
      {"", u"", u"", 1},
      {",,,", u"", u"", 1},
      {std::string("1.72,x\0y.bvd", 12), u"1.72", u"http://host/client/x", 0},
      // Only the first 127 bytes are read.
      {"1.72," + long130, u"1.72", nullptr, 0},
  };
  for (const auto& c : cases) {
    const VersionAnswer a = readVersionAnswer(c.answer, check);
    EXPECT_EQ(toUtf8(a.version), toUtf8(c.version)) << c.answer;
    EXPECT_EQ(a.result, c.result) << c.answer;
    if (c.url) {
      EXPECT_EQ(toUtf8(a.packageUrl), toUtf8(c.url)) << c.answer;
    }
  }
  EXPECT_EQ(readVersionAnswer("1.72," + long130, check).packageUrl,
            u"http://host/client/" + std::u16string(127 - 5, u'a'));
}

TEST(UpdateAnswer, VersionsValidAndNewer) {
  const struct {
    const char16_t* version;
    bool valid;
    bool newer;  // than 1.71
  } cases[] = {
      {u"1.72", true, true},     {u"1.71", true, false},  {u"1.8", true, true},
      {u"1.9", true, true},      {u"1.100", true, false},  // the rest compares character by character
      {u"1.710", true, true},    {u"1.7", true, false},   {u"1", true, false},
      {u"2", true, true},        {u"10.0", true, true},   {u"9.9", true, true},
      {u"01.80", true, true},    {u"0.99", true, false},  {u"100000000000000000000.0", true, true},
      {u"1.72b", false, false},  {u"", false, false},     {u"1,72", false, false},
      {u" 1.72", false, false},  {u"1.72 ", false, false},
  };
  const std::u16string current = u"1.71";
  for (const auto& c : cases) {
    const bool valid = versionValid(0, c.version);
    EXPECT_EQ(valid, c.valid) << toUtf8(c.version);
    EXPECT_EQ(valid && versionNewer(c.version, current), c.newer) << toUtf8(c.version);
  }
  // The first part compares as a number, wherever the client stands.
  EXPECT_TRUE(versionNewer(u"10.0", u"9.9"));
  EXPECT_FALSE(versionNewer(u"9.9", u"10.0"));
  EXPECT_FALSE(versionNewer(u"10.0", u"10.0"));
  EXPECT_FALSE(versionNewer(u"010.0", u"10.0"));
  // A check that failed names no valid version, whatever its text.
  EXPECT_FALSE(versionValid(1, u"1.72"));
  EXPECT_FALSE(versionValid(kHttpConnectFailed, u"1.72"));
}

class UpdatesDownloadTest : public test::ServiceTest {
 protected:
  std::u16string url(const std::string& leaf) const { return fromUtf8("http://" + emulator->serviceHost() + "/client/" + leaf); }

  int32_t download(const std::string& leaf, uint64_t cap = UpdatesDownloader::kMaxPackageBytes) {
    UpdatesDownloader downloader;
    downloader.setPackage(url(leaf), target);
    downloader.setCap(cap);
    EXPECT_TRUE(downloader.start());
    downloader.join();
    return downloader.result();
  }

  test::ScratchDir dir;
  const std::u16string target = dir.file(u"brevlin.bvd");
};

TEST_F(UpdatesDownloadTest, OnlyAWholeGoodPackageStays) {
  const std::string good(fixtures::normal);
  const struct {
    const char* what;
    std::string package;
    std::string fault;  // a rule for "package"
    int32_t result;
  } cases[] = {
      {"good", good, "", kPackageOk},
      {"cut short", good, R"({"mode": "truncate"})", kHttpTruncated},
      {"cut one byte short", good, R"({"mode": "truncate", "keep": )" + std::to_string(good.size() - 1) + "}",
       kHttpTruncated},
      {"no length", good, R"({"mode": "oversize", "extra": 0})", kPackageNoLength},
      {"longer, no length", good, R"({"mode": "oversize"})", kPackageNoLength},
      // More bytes than announced: what was announced is read, and it is no package.
      {"longer than announced", good,
       R"({"mode": "oversize", "length": )" + std::to_string(good.size() - 200) + "}", kPackageBad},
      {"announced above the cap", good, R"({"mode": "oversize", "length": 67108865})", kPackageTooLarge},
      {"not found", good, R"({"mode": "status", "status": 404})", kHttpFailed},
      {"unsigned", std::string(fixtures::unsigned_), "", kPackageBad},
      {"signed by another key", std::string(fixtures::wrong_key), "", kPackageBad},
      {"digest does not match", good.substr(0, 16) + std::string(good.size() - 16, '\x5a'), "", kPackageBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(emulator->clean());
    ASSERT_TRUE(emulator->package("next.bvd", c.package));
    if (!c.fault.empty()) {
      ASSERT_TRUE(emulator->fault(R"({"match": "package", )" + c.fault.substr(1)));
    }
    // An older file under the name never survives a download.
    test::writeBytes(target, "an older package");
    EXPECT_EQ(download("next.bvd"), c.result);
    if (c.result == kPackageOk)
      EXPECT_EQ(test::readBytes(target), c.package);
    else
      EXPECT_FALSE(platform::pathExists(target));
  }
}

TEST_F(UpdatesDownloadTest, CapIsTheMostAnnounced) {
  const std::string good(fixtures::normal);
  ASSERT_TRUE(emulator->package("next.bvd", good));
  EXPECT_EQ(download("next.bvd", good.size() - 1), kPackageTooLarge);
  EXPECT_FALSE(platform::pathExists(target));
  EXPECT_EQ(download("next.bvd", good.size()), kPackageOk);
  EXPECT_TRUE(packageVerified(target));
}

}  // namespace
}  // namespace brevlin
