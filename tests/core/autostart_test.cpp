#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text.h"
#include "platform/autostart.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

TEST(Autostart, CommandQuotesThePathAndTheOldFormStillCounts) {
  struct Case {
    std::u16string path;
    std::u16string command;
  };
  const Case cases[] = {
      {u"C:\\Program Files\\Brevlin\\Brevlin.exe", u"\"C:\\Program Files\\Brevlin\\Brevlin.exe\" -tray"},
      {u"D:\\B.exe", u"\"D:\\B.exe\" -tray"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autostartCommand(c.path), c.command);
    EXPECT_EQ(autostartForms(c.path), (std::vector<std::u16string>{c.command, c.path + u" -tray"}));
  }
  const std::u16string own = autostartCommand();
  ASSERT_GE(own.size(), 8u);
  EXPECT_EQ(own.front(), u'"');
  EXPECT_EQ(own.substr(own.size() - 7), u"\" -tray");
}

// The entry itself: on Windows the Run value (whatever was there before the
// test comes back afterwards), on POSIX the desktop entry in a scratch folder.
class AutostartEntry : public ::testing::Test {
 protected:
  static constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr char16_t kValueName[] = u"Brevlin";

  void SetUp() override {
#ifdef _WIN32
    had_ = platform::regReadString(platform::Hive::CurrentUser, kRunKey, kValueName, saved_,
                                   platform::kAnyLength) == platform::RegResult::Ok;
#else
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_ = old != nullptr;
    if (old) saved_ = fromUtf8(old);
    test::setEnv("XDG_CONFIG_HOME", toUtf8(dir_.path()).c_str());
#endif
  }
  void TearDown() override {
#ifdef _WIN32
    if (had_)
      platform::regWriteString(platform::Hive::CurrentUser, kRunKey, kValueName, saved_);
    else
      platform::regDeleteValue(platform::Hive::CurrentUser, kRunKey, kValueName);
#else
    if (had_)
      test::setEnv("XDG_CONFIG_HOME", toUtf8(saved_).c_str());
    else
      unsetenv("XDG_CONFIG_HOME");
#endif
  }

  // What the entry holds now ("" when it is absent).
  std::u16string entryValue() {
#ifdef _WIN32
    std::u16string value;
    platform::regReadString(platform::Hive::CurrentUser, kRunKey, kValueName, value, platform::kAnyLength);
    return value;
#else
    const std::string content = test::readBytes(dir_.file(u"autostart/brevlin.desktop"));
    const size_t exec = content.find("\nExec=");
    if (exec == std::string::npos) return {};
    const size_t end = content.find('\n', exec + 1);
    return fromUtf8(content.substr(exec + 6, end - exec - 6));
#endif
  }

  test::ScratchDir dir_;
  bool had_ = false;
  std::u16string saved_;
};

// A program path of 100 characters: its entry is far longer than a buffer
// of 128 bytes holds.
TEST_F(AutostartEntry, LongProgramPathEnableQueryDisable) {
  std::u16string path = u"C:\\Users\\Someone\\AppData\\Local\\Programs\\";
  path.append(100 - path.size() - 12, u'x');
  path += u"\\Brevlin.exe";
  ASSERT_EQ(path.size(), 100u);
  const std::vector<std::u16string> forms = autostartForms(path);

  ASSERT_EQ(platform::autostartEnable(autostartCommand(path)), 1);
  EXPECT_EQ(entryValue(), u"\"" + path + u"\" -tray");
  EXPECT_EQ(platform::autostartQuery(forms), 1);

  // The unquoted entry an earlier version wrote still counts as on.
  ASSERT_EQ(platform::autostartEnable(path + u" -tray"), 1);
  EXPECT_EQ(platform::autostartQuery(forms), 1);

  // Another program, the same one in another letter case, or without the switch: off.
  for (const std::u16string& other : {std::u16string(u"\"C:\\Other\\Brevlin.exe\" -tray"),
                                      asciiUpper(path) + u" -tray", u"\"" + path + u"\""}) {
    ASSERT_EQ(platform::autostartEnable(other), 1);
    EXPECT_EQ(platform::autostartQuery(forms), 0) << toUtf8(other);
  }

  EXPECT_EQ(platform::autostartDisable(), 1);
  EXPECT_EQ(platform::autostartQuery(forms), 0);
#ifdef _WIN32
  std::u16string value;
  EXPECT_EQ(
      platform::regReadString(platform::Hive::CurrentUser, kRunKey, kValueName, value, platform::kAnyLength),
      platform::RegResult::Missing);
#endif
}

}  // namespace
}  // namespace brevlin
