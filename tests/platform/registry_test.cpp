#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/text.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace brevlin::platform {
namespace {

// Every test works under its own key. On POSIX the stand-in file lies in a
// scratch folder; on Windows the key lives below HKCU\Software.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    if (const char* old = std::getenv("BREVLIN_REGISTRY")) saved_ = old;
    hadOld_ = std::getenv("BREVLIN_REGISTRY") != nullptr;
    file_ = toUtf8(dir_.file(u"registry.txt"));
    test::setEnv("BREVLIN_REGISTRY", file_.c_str());
#endif
    static int counter = 0;
    key_ = u"Software\\BrevlinTests\\" + decimalU(processId()) + u"-" + decimal(counter++);
  }
  void TearDown() override {
    for (const char16_t* name : {u"a", u"v", u"BootMS", u""})
      for (Hive h : {Hive::CurrentUser, Hive::LocalMachine}) regDeleteValue(h, key_, name);
#ifndef _WIN32
    if (hadOld_)
      test::setEnv("BREVLIN_REGISTRY", saved_.c_str());
    else
      unsetenv("BREVLIN_REGISTRY");
#endif
  }

  test::ScratchDir dir_;
  std::string file_, saved_;
  bool hadOld_ = false;
  std::u16string key_;
};

TEST_F(Registry, WriteReadOverwriteDelete) {
  std::u16string out = u"stale";
  // A key that was never written: missing (stand-in) or not there at all.
  const RegResult before = regReadString(Hive::CurrentUser, key_, u"v", out, 128);
  EXPECT_TRUE(before == RegResult::Missing || before == RegResult::KeyFailed);
  EXPECT_EQ(out, u"");
  const std::u16string value = u"C:\\Program Files\\Brevlin\\Brevlin.exe -tray |=x \u00e4\u4e2d";
  ASSERT_EQ(regWriteString(Hive::CurrentUser, key_, u"v", value), RegResult::Ok);
  ASSERT_EQ(regReadString(Hive::CurrentUser, key_, u"v", out, 512), RegResult::Ok);
  EXPECT_EQ(out, value);
  // Names compare without regard to case, as in the registry.
  ASSERT_EQ(regReadString(Hive::CurrentUser, key_, u"V", out, 512), RegResult::Ok);
  EXPECT_EQ(out, value);
  ASSERT_EQ(regWriteString(Hive::CurrentUser, key_, u"V", u"second"), RegResult::Ok);
  ASSERT_EQ(regReadString(Hive::CurrentUser, key_, u"v", out, 512), RegResult::Ok);
  EXPECT_EQ(out, u"second");
  EXPECT_TRUE(regKeyOpens(Hive::CurrentUser, key_));

  EXPECT_EQ(regDeleteValue(Hive::CurrentUser, key_, u"v"), RegResult::Ok);
  EXPECT_EQ(regReadString(Hive::CurrentUser, key_, u"v", out, 512), RegResult::Missing);
  EXPECT_EQ(regDeleteValue(Hive::CurrentUser, key_, u"v"), RegResult::Missing);
}

// The caller's byte limit counts UTF-16 units and the terminator: a 128-byte
// buffer holds at most 63 characters. kAnyLength reads any value.
TEST_F(Registry, ByteLimitIncludesTerminator) {
  struct Case {
    size_t length;
    unsigned maxBytes;
    RegResult result;
  };
  const Case cases[] = {
      {0, 128, RegResult::Ok},        {63, 128, RegResult::Ok}, {64, 128, RegResult::TooLong},
      {100, 128, RegResult::TooLong}, {1, 4, RegResult::Ok},    {2, 4, RegResult::TooLong},
      {100, kAnyLength, RegResult::Ok}, {5000, kAnyLength, RegResult::Ok}, {0, kAnyLength, RegResult::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " characters in " + std::to_string(c.maxBytes));
    const std::u16string value(c.length, u'k');
    ASSERT_EQ(regWriteString(Hive::CurrentUser, key_, u"a", value), RegResult::Ok);
    std::u16string out;
    EXPECT_EQ(regReadString(Hive::CurrentUser, key_, u"a", out, c.maxBytes), c.result);
    EXPECT_EQ(out, c.result == RegResult::Ok ? value : u"");
  }
}

#ifndef _WIN32
// The stand-in file as the installer would write it by hand: the hives are
// apart, foreign lines survive a rewrite, and values stay on one line.
TEST_F(Registry, StandInFileFormat) {
  test::writeBytes(dir_.file(u"registry.txt"),
                   "# written by hand\r\n"
                   "HKLM\\System\\Software\\Config|BootMS=dcba\r\n"
                   "not a value line\n");
  std::u16string out;
  ASSERT_EQ(regReadString(Hive::LocalMachine, u"System\\Software\\Config", u"BootMS", out, 128),
            RegResult::Ok);
  EXPECT_EQ(out, u"dcba");
  EXPECT_EQ(regReadString(Hive::CurrentUser, u"System\\Software\\Config", u"BootMS", out, 128),
            RegResult::Missing);
  EXPECT_EQ(regReadString(Hive::LocalMachine, u"system\\software\\config\\", u"bootms", out, 128),
            RegResult::Ok);

  ASSERT_EQ(regWriteString(Hive::CurrentUser, u"Software\\X", u"a", u"1=2|3"), RegResult::Ok);
  EXPECT_EQ(regWriteString(Hive::CurrentUser, u"Software\\X", u"a", u"two\nlines"), RegResult::WriteFailed);
  EXPECT_EQ(regWriteString(Hive::CurrentUser, u"Software\\X", u"a=b", u"v"), RegResult::WriteFailed);
  EXPECT_EQ(regWriteString(Hive::CurrentUser, u"Soft|ware", u"a", u"v"), RegResult::KeyFailed);
  EXPECT_EQ(test::readBytes(dir_.file(u"registry.txt")),
            "# written by hand\n"
            "HKLM\\System\\Software\\Config|BootMS=dcba\n"
            "not a value line\n"
            "HKCU\\Software\\X|a=1=2|3\n");
  ASSERT_EQ(regReadString(Hive::CurrentUser, u"Software\\X", u"a", out, 128), RegResult::Ok);
  EXPECT_EQ(out, u"1=2|3");
}

TEST_F(Registry, StandInUnreadableFileFailsTheKey) {
  ASSERT_TRUE(platform::createFolder(dir_.file(u"registry.txt")));  // a folder in the way
  std::u16string out;
  EXPECT_EQ(regReadString(Hive::CurrentUser, key_, u"v", out, 128), RegResult::KeyFailed);
  EXPECT_EQ(regWriteString(Hive::CurrentUser, key_, u"v", u"x"), RegResult::KeyFailed);
  EXPECT_FALSE(regKeyOpens(Hive::CurrentUser, key_));
}
#endif

}  // namespace
}  // namespace brevlin::platform
