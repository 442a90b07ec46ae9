// The installation identity from the registry and the partner identifier
// file, and what both do to the configuration.
#include <gtest/gtest.h>

#include <string>

#include "core/config_store.h"
#include "core/identity.h"
#include "core/md5.h"
#include "core/pinfile.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using platform::Hive;

// Points the registry stand-in at a scratch file (POSIX); on Windows the
// value is written to and removed from the real registry.
class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    test::setEnv("BREVLIN_REGISTRY", toUtf8(dir_.file(u"registry.txt")).c_str());
    platform::regDeleteValue(Hive::LocalMachine, kIdentityKey, kIdentityValue);
  }
  void TearDown() override {
    platform::regDeleteValue(Hive::LocalMachine, kIdentityKey, kIdentityValue);
    test::setEnv("BREVLIN_REGISTRY", "");
  }
  void writeBootMs(const std::u16string& v) {
    ASSERT_EQ(platform::regWriteString(Hive::LocalMachine, kIdentityKey, kIdentityValue, v),
              platform::RegResult::Ok);
  }
  test::ScratchDir dir_;
};

TEST_F(Identity, ReversedValueGivesAidAndItsDigest) {
  writeBootMs(u"4321-DCBA");
  ConfigStore store;
  InstallationIdentity id;
  ASSERT_TRUE(establishInstallationIdentity(store, id));
  EXPECT_EQ(id.aid, u"ABCD-1234");
  EXPECT_EQ(id.uid, fromLatin1(md5HexBytes("ABCD-1234")));
  std::u16string v;
  EXPECT_TRUE(store.getText(u"aid", v) && v == id.aid);
  EXPECT_TRUE(store.getText(u"uid", v) && v == id.uid);
}

TEST_F(Identity, MissingEmptyOrOverlongValueIsFatal) {
  ConfigStore store;
  InstallationIdentity id;
  EXPECT_FALSE(establishInstallationIdentity(store, id));
  writeBootMs(u"");
  EXPECT_FALSE(establishInstallationIdentity(store, id));
  writeBootMs(std::u16string(64, u'x'));  // the 128-byte buffer holds 63
  EXPECT_FALSE(establishInstallationIdentity(store, id));
  EXPECT_TRUE(store.entries().empty());
  writeBootMs(std::u16string(63, u'x'));
  EXPECT_TRUE(establishInstallationIdentity(store, id));
}

TEST(IdentityConfig, ForeignConfigurationLosesOnlyPersonalData) {
  InstallationIdentity id;
  ASSERT_TRUE(identityFromStoredText(u"dia", id));  // aid "aid"
  struct Case {
    const char* what;
    const char16_t* storedUid;  // nullptr: none
    bool personalKept;
  } cases[] = {
      {"no uid yet", nullptr, true},
      {"same installation", nullptr, true},  // filled with id.uid below
      {"uid that holds the aid", u"aid", true},
      {"another installation", u"0123456789abcdef0123456789abcdef", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ConfigStore store;
    if (c.storedUid) store.setText(u"uid", c.storedUid);
    if (i == 1) store.setText(u"uid", id.uid);
    store.setText(u"ffrom", u"me@example.org");
    store.setText(u"fsubject", u"hello");
    store.setInt(u"accounts", 1);
    store.setText(u"user[0]", u"me");
    store.setInt(u"hpcount", 1);
    store.setText(u"hp[0]", u"code");
    store.setInt(u"tray", 1);
    store.setText(u"destdir", u"somewhere");
    store.setInt(u"left", 10);
    applyInstallationIdentity(store, id);
    for (const char16_t* k : {u"ffrom", u"fsubject", u"user[0]", u"hp[0]"})
      EXPECT_EQ(store.has(k), c.personalKept) << c.what << " " << toUtf8(k);
    for (const char16_t* k : {u"tray", u"destdir", u"left"}) EXPECT_TRUE(store.has(k)) << c.what;
    std::u16string v;
    EXPECT_TRUE(store.getText(u"uid", v) && v == id.uid) << c.what;
    EXPECT_TRUE(store.getText(u"aid", v) && v == u"aid") << c.what;
  }
}

TEST(PinFile, ReadDeletedAndNeverReplacingAStoredPin) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    const char16_t* storedBefore;  // nullptr: none
    const char16_t* read;
    const char16_t* storedAfter;  // nullptr: none
  } cases[] = {
      {"no file", false, "", nullptr, u"", nullptr},
      {"empty file", true, "", nullptr, u"", nullptr},
      {"one byte", true, "7", nullptr, u"7", u"7"},
      {"16 bytes", true, "0123456789abcdef", nullptr, u"0123456789abcdef", u"0123456789abcdef"},
      {"17 bytes are not used", true, "0123456789abcdefg", nullptr, u"", nullptr},
      {"a second pin is ignored", true, "new", u"first", u"new", u"first"},
      {"an empty stored pin is kept too", true, "new", u"", u"new", u""},
      // What the store could not keep as it is gets cleaned on the way in.
      {"a line break at its end", true, "123\r\n", nullptr, u"123", u"123"},
      {"blanks around it, a line break inside", true, " 12\n34 ", nullptr, u"12 34", u"12 34"},
      {"only white space", true, " \r\n", nullptr, u"", nullptr},
  };
  for (const auto& c : cases) {
    test::ScratchDir temp;
    const std::u16string pin = temp.file(kPinFileName);
    if (c.present) test::writeBytes(pin, c.bytes);
    ConfigStore store;
    if (c.storedBefore) store.setText(u"pin", c.storedBefore);
    EXPECT_EQ(applyPinFile(store, temp.path()), c.read) << c.what;
    EXPECT_FALSE(platform::fileExists(pin)) << c.what;
    std::u16string v;
    EXPECT_EQ(store.getText(u"pin", v), c.storedAfter != nullptr) << c.what;
    if (c.storedAfter) {
      EXPECT_EQ(v, c.storedAfter) << c.what;
    }
  }
}

}  // namespace
}  // namespace brevlin
