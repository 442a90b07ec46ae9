#include "ui/dialog_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "resource_ids.h"

namespace brevlin::ui {
namespace {

std::string narrow(std::u16string_view text) { return toUtf8(text); }

TEST(DialogLists, SplitAtCommasWithoutEmptyPieces) {
  EXPECT_EQ(splitList(u"alpha,beta,,gamma,"), (std::vector<std::u16string>{u"alpha", u"beta", u"gamma"}));
  EXPECT_EQ(splitList(u",slow"), (std::vector<std::u16string>{u"slow"}));
  EXPECT_TRUE(splitList(u"").empty());
  EXPECT_TRUE(splitList(u",,").empty());
}

// Two stored entries; the project names are those of string 101.
class ConnectDialog : public ::testing::Test {
 protected:
  std::vector<StoredAccount> entries_ = {
      {u"work", u"bob", u"hash-of-bob", u"alpha", true},
      {u"home", u"ann", u"hash-of-ann", u"beta", false},
  };
};

TEST_F(ConnectDialog, ButtonStatesFollowTheControls) {
  struct Case {
    const char* what;
    ConnectControls controls;
    bool modified;
    ConnectButtons expected;  // ok, save, remove, autoBox, use, storedPasswordNote
  };
  const Case cases[] = {
      {"empty controls", {}, false, {}},
      {"modified enables OK alone", {}, true, {true, false, false, false, false, false}},
      // A new entry: a name, a login and a password make it savable.
      {"new entry complete",
       {u"spare", u"carl", u"secret", u"alpha", false},
       false,
       {false, true, false, true, true, false}},
      {"new entry without password", {u"spare", u"carl", u"", u"alpha", false}, false, {}},
      {"new entry without login", {u"spare", u"", u"secret", u"alpha", false}, false, {}},
      // Credentials without a name can be used but not saved.
      {"no name, login and password",
       {u"", u"carl", u"secret", u"alpha", false},
       false,
       {false, false, false, false, true, false}},
      // The matching entry as stored: delete, and use with the stored hash (text 1007).
      {"match equal", {u"work", u"bob", u"", u"alpha", true}, false, {false, false, true, true, true, true}},
      {"match equal, modified",
       {u"home", u"ann", u"", u"beta", false},
       true,
       {true, false, true, true, true, true}},
      // Anything that differs from the entry makes save the button, not delete.
      {"match, password typed",
       {u"work", u"bob", u"new", u"alpha", true},
       false,
       {false, true, false, true, true, false}},
      {"match, login differs",
       {u"work", u"bobby", u"", u"alpha", true},
       false,
       {false, true, false, true, true, true}},
      {"match, project differs",
       {u"work", u"bob", u"", u"beta", true},
       false,
       {false, true, false, true, true, true}},
      {"match, auto differs",
       {u"work", u"bob", u"", u"alpha", false},
       false,
       {false, true, false, true, true, true}},
      {"match, login emptied",
       {u"work", u"", u"", u"alpha", true},
       false,
       {false, true, false, true, false, false}},
      // The name matches exactly: another letter case is a new entry.
      {"name in another case", {u"Work", u"bob", u"", u"alpha", true}, false, {}},
      {"name in another case, password",
       {u"Work", u"bob", u"pw", u"alpha", true},
       false,
       {false, true, false, true, true, false}},
      // Blanks the store would not keep do not make another entry.
      {"name with blanks around",
       {u" work ", u"bob", u"", u"alpha", true},
       false,
       {false, false, true, true, true, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(connectButtons(entries_, c.controls, c.modified), c.expected) << c.what;
}

TEST_F(ConnectDialog, SaveAppendsOrReplacesAndKeepsTheHash) {
  // Replacing with an empty password keeps the stored hash.
  EXPECT_EQ(saveEntry(entries_, {u"work", u"robert", u"", u"beta", false}), 0u);
  ASSERT_EQ(entries_.size(), 2u);
  EXPECT_EQ(entries_[0].login, u"robert");
  EXPECT_EQ(entries_[0].project, u"beta");
  EXPECT_FALSE(entries_[0].autoConnect);
  EXPECT_EQ(entries_[0].hash, u"hash-of-bob");
  // A typed password replaces it.
  EXPECT_EQ(saveEntry(entries_, {u"work", u"robert", u"pw", u"beta", false}), 0u);
  EXPECT_EQ(entries_[0].hash, passwordHash(u"pw"));
  // A new name appends, its texts as the store keeps them (the password as typed).
  EXPECT_EQ(saveEntry(entries_, {u" spare\r\n", u" carl ", u" pw ", u"alpha", true}), 2u);
  ASSERT_EQ(entries_.size(), 3u);
  EXPECT_EQ(entries_[2].name, u"spare");
  EXPECT_EQ(entries_[2].login, u"carl");
  EXPECT_EQ(entries_[2].hash, passwordHash(u" pw "));
  EXPECT_TRUE(entries_[2].autoConnect);
  // Saved as it stands, the entry now equals the controls.
  const ConnectButtons after =
      connectButtons(entries_, {u" spare\r\n", u" carl ", u"", u"alpha", true}, true);
  EXPECT_FALSE(after.save);
  EXPECT_TRUE(after.remove);
}

TEST_F(ConnectDialog, DeleteRemovesTheMatchingEntryOnly) {
  EXPECT_FALSE(deleteEntry(entries_, u"Work"));
  EXPECT_EQ(entries_.size(), 2u);
  EXPECT_TRUE(deleteEntry(entries_, u"work"));
  ASSERT_EQ(entries_.size(), 1u);
  EXPECT_EQ(entries_[0].name, u"home");
  EXPECT_EQ(matchingEntry(entries_, u"work"), -1);
  EXPECT_EQ(matchingEntry(entries_, u"home"), 0);
}

TEST_F(ConnectDialog, SelectedAccountTakesTheStoredHashWithoutPassword) {
  StoredAccount a = selectedAccount(entries_, {u"home", u"ann", u"", u"beta", true});
  EXPECT_EQ(a.hash, u"hash-of-ann");
  EXPECT_EQ(a.login, u"ann");
  EXPECT_TRUE(a.autoConnect);  // from the controls, not the entry
  a = selectedAccount(entries_, {u"home", u"ann", u"typed", u"beta", false});
  EXPECT_EQ(a.hash, passwordHash(u"typed"));
  a = selectedAccount(entries_, {u"", u"carl", u"", u"alpha", false});
  EXPECT_EQ(a.hash, u"");
  EXPECT_EQ(a.project, u"alpha");
}

TEST(ConnectDialogProjects, PositionAmongTheNames) {
  const std::vector<std::u16string> projects = splitList(u"alpha,beta,gamma");
  EXPECT_EQ(projectPosition(projects, u"beta"), 1);
  EXPECT_EQ(projectPosition(projects, u"delta"), -1);
  EXPECT_EQ(projectPosition(projects, u""), -1);
}

TEST(Registration, EmailRule) {
  struct Case {
    std::u16string text;
    bool acceptable;
  };
  const Case cases[] = {
      {u"a@b.de", true},    // two characters after the last dot are enough
      {u"a@b.d", false},    // one is not
      {u"@b.de", false},    // nothing before the "@"
      {u"a.b@c", false},    // the last dot lies before the "@"
      {u" a@b.de ", true},  // trimmed first
      {u"a@b.c.de", true},  // the last dot counts
      {u"a@b.com", true},   // more than two
      {u"a@.de", true},     // the dot only has to follow the "@"
      {u"a@@b.de", true},   // the first "@" counts
      {u"ab.de", false},    // no "@"
      {u"a@bde", false},    // no dot
      {u"a@b.de.", false},  // nothing after the last dot
      {u"", false},         // nothing
      {u"   ", false},      // blanks only
  };
  for (const Case& c : cases) EXPECT_EQ(emailAcceptable(c.text), c.acceptable) << narrow(c.text);
}

TEST(DownloadDialog, LinksSplitAtBlanksAndLineBreaks) {
  const LinkPieces two = splitLinks(u"http://share.example/f/one.zip\r\nhttp://share.example/f/two.zip\r\n");
  EXPECT_EQ(two.links, (std::vector<std::u16string>{u"http://share.example/f/one.zip",
                                                    u"http://share.example/f/two.zip"}));
  EXPECT_TRUE(two.rejected.empty());

  const LinkPieces mixed = splitLinks(
      u"  http://share.example/f/a.rar\t\tnot-a-link  https://secure.example/f/b.zip\n\nhttp://x/");
  EXPECT_EQ(mixed.links, (std::vector<std::u16string>{u"http://share.example/f/a.rar"}));
  EXPECT_EQ(mixed.rejected,
            (std::vector<std::u16string>{u"not-a-link", u"https://secure.example/f/b.zip", u"http://x/"}));

  const LinkPieces none = splitLinks(u" \r\n\t ");
  EXPECT_TRUE(none.links.empty());
  EXPECT_TRUE(none.rejected.empty());
}

TEST(DownloadDialog, OkNeedsAPlainHttpLink) {
  EXPECT_TRUE(downloadOkEnabled(u"  HTTP://share.example/f/a.rar \r\n"));
  EXPECT_FALSE(downloadOkEnabled(u"https://share.example/f/a.rar"));
  EXPECT_FALSE(downloadOkEnabled(u"http://a.example/"));  // 17 characters
  EXPECT_FALSE(downloadOkEnabled(u""));
}

TEST(DownloadDialog, FolderChoice) {
  struct Case {
    std::u16string chosen;
    FolderVerdict verdict;
    std::u16string folder;  // when accepted
  };
  using V = FolderVerdict;
  const Case cases[] = {
      {u"C:\\x", V::kAccepted, u"C:\\x\\"},
      {u"  d:\\Downloads\\  ", V::kAccepted, u"d:\\Downloads\\"},
      {u"C:\\", V::kAccepted, u"C:\\"},
      {u"C:/x", V::kAccepted, u"C:/x\\"},
      {u"\\\\server\\share", V::kAccepted, u"\\\\server\\share\\"},
      {u"\\\\server\\share\\in\\", V::kAccepted, u"\\\\server\\share\\in\\"},
      {u"C:\\Archives\\pack.ZIP\\inside", V::kZip, u""},
      {u"C:\\a.zipper", V::kZip, u""},
      {u"C:", V::kNotAbsolute, u""},
      {u"C:x", V::kNotAbsolute, u""},
      {u"Downloads\\new", V::kNotAbsolute, u""},
      {u"\\Downloads", V::kNotAbsolute, u""},
      {u"\\\\server", V::kNotAbsolute, u""},
      {u"\\\\server\\", V::kNotAbsolute, u""},
      {u"1:\\x", V::kNotAbsolute, u""},
      {u"", V::kNotAbsolute, u""},
      {u"   ", V::kNotAbsolute, u""},
  };
  for (const Case& c : cases) {
    std::u16string folder = u"unchanged";
    EXPECT_EQ(acceptFolder(c.chosen, folder), c.verdict) << narrow(c.chosen);
    if (c.verdict == V::kAccepted) {
      EXPECT_EQ(folder, c.folder) << narrow(c.chosen);
    }
  }
}

TEST(DownloadDialog, DestinationListKeepsSevenWithTheNewestOnTop) {
  std::vector<std::u16string> list;
  for (char16_t c = u'a'; c <= u'h'; ++c) putOnTop(list, std::u16string(u"C:\\") + c + u"\\");
  EXPECT_EQ(list, (std::vector<std::u16string>{u"C:\\h\\", u"C:\\g\\", u"C:\\f\\", u"C:\\e\\", u"C:\\d\\",
                                               u"C:\\c\\", u"C:\\b\\"}));
  // An equal entry moves to the top instead of appearing twice.
  putOnTop(list, u"C:\\d\\");
  EXPECT_EQ(list, (std::vector<std::u16string>{u"C:\\d\\", u"C:\\h\\", u"C:\\g\\", u"C:\\f\\", u"C:\\e\\",
                                               u"C:\\c\\", u"C:\\b\\"}));
  putOnTop(list, u"C:\\z\\", 2);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"C:\\z\\", u"C:\\d\\"}));
}

TEST(DownloadDialog, PremiumHistoryTakesANewCodeOnOk) {
  const std::vector<std::u16string> list = {u"ONE", u"TWO"};
  EXPECT_EQ(premiumHistoryAfter(list, u"THREE", true),
            (std::vector<std::u16string>{u"ONE", u"TWO", u"THREE"}));
  EXPECT_EQ(premiumHistoryAfter(list, u"TWO", true), list);
  EXPECT_EQ(premiumHistoryAfter(list, u"", true), list);
  EXPECT_EQ(premiumHistoryAfter(list, u"THREE", false), list);
  EXPECT_EQ(premiumHistoryAfter({}, u"X", true), (std::vector<std::u16string>{u"X"}));
}

TEST(SettingsPages, NetworkFieldsAndTheirRanges) {
  struct Expected {
    int32_t edit, spin, least, most;
    int32_t Settings::*field;
  };
  const Expected expected[] = {
      {BRV_IDC_UPLOADS, BRV_IDC_UPLOADS_SPIN, 1, 6, &Settings::upload},
      {BRV_IDC_DOWNLOADS, BRV_IDC_DOWNLOADS_SPIN, 1, 6, &Settings::download},
      {BRV_IDC_ATTEMPTS, BRV_IDC_ATTEMPTS_SPIN, 1, 5, &Settings::attempts},
      {BRV_IDC_TIMEOUT, BRV_IDC_TIMEOUT_SPIN, 10, 60, &Settings::timeout},
      {BRV_IDC_TIMEOUTATT, BRV_IDC_TIMEOUTATT_SPIN, 0, 10, &Settings::timeoutatt},
  };
  const std::vector<NumberField>& fields = networkFields();
  ASSERT_EQ(fields.size(), std::size(expected));
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].edit, expected[i].edit) << i;
    EXPECT_EQ(fields[i].spin, expected[i].spin) << i;
    EXPECT_EQ(fields[i].least, expected[i].least) << i;
    EXPECT_EQ(fields[i].most, expected[i].most) << i;
    EXPECT_EQ(fields[i].field, expected[i].field) << i;
  }
  // Typing 99 into the attempts field and leaving it shows 5.
  EXPECT_EQ(clampField(fields[2], 99), 5);
  EXPECT_EQ(clampField(fields[3], 3), 10);
  EXPECT_EQ(clampField(fields[4], 0), 0);
}

TEST(SettingsPages, NumberEditText) {
  struct Case {
    std::u16string text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {u"5", true, 5},
      {u"99", true, 99},
      {u"07", true, 7},
      {u" 12 ", true, 12},
      {u"", false, 0},
      {u"  ", false, 0},
      {u"-1", false, 0},
      {u"+3", false, 0},
      {u"1a", false, 0},
      {u"1 2", false, 0},
      {u"x", false, 0},
      // Pasted past the edit's limit: a number all the same, clamped afterwards.
      {u"99999999999999999999", true, 2147483647},
  };
  for (const Case& c : cases) {
    int32_t value = -7;
    EXPECT_EQ(parseNumberField(c.text, value), c.ok) << narrow(c.text);
    if (c.ok) {
      EXPECT_EQ(value, c.value) << narrow(c.text);
    }
  }
}

TEST(SettingsPages, CheckBoxesAndTheDigestList) {
  for (int32_t v : {0, 1, 2}) EXPECT_EQ(checkShown(v), v);
  for (int32_t v : {-1, 3, 99}) EXPECT_EQ(checkShown(v), 0) << v;
  struct Case {
    int32_t md5speed, position;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-1, 1}, Case{7, 1}})
    EXPECT_EQ(md5speedPosition(c.md5speed), c.position) << c.md5speed;
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{1, 3}, Case{1, -1}})
    EXPECT_EQ(md5speedFromPosition(c.position), c.md5speed) << c.position;
}

TEST(SettingsPages, ConfirmBringsEveryFieldIntoItsPagesRange) {
  Settings s;
  s.upload = 0;
  s.download = 0;
  s.attempts = 99;
  s.timeout = 99;
  s.timeoutatt = -4;
  s.reports = -1;
  s.tray = 5;
  s.hidden = 2;
  s.system = -3;
  s.links = 1;
  s.spylinks = 3;
  s.stopconfirm = 0;
  s.poweroff = 7;
  s.autostart = 1;
  s.md5speed = 7;
  s.language = 4;
  s.destdir = u"C:\\keep\\";
  confirmSettings(s, 3);
  EXPECT_EQ(s.upload, 1);
  EXPECT_EQ(s.download, 1);
  EXPECT_EQ(s.attempts, 5);
  EXPECT_EQ(s.timeout, 60);
  EXPECT_EQ(s.timeoutatt, 0);
  EXPECT_EQ(s.reports, 0);
  EXPECT_EQ(s.tray, 0);
  EXPECT_EQ(s.hidden, 2);
  EXPECT_EQ(s.system, 0);
  EXPECT_EQ(s.links, 1);
  EXPECT_EQ(s.spylinks, 0);
  EXPECT_EQ(s.stopconfirm, 0);
  EXPECT_EQ(s.poweroff, 0);
  EXPECT_EQ(s.autostart, 1);
  EXPECT_EQ(s.md5speed, 1);
  EXPECT_EQ(s.language, 0);
  EXPECT_EQ(s.destdir, u"C:\\keep\\");
  EXPECT_EQ(s.updateInterval, 180);

  // The download count is capped like the others.
  s.download = 99;
  s.md5speed = 2;
  s.language = 2;
  confirmSettings(s, 3);
  EXPECT_EQ(s.download, 6);
  EXPECT_EQ(s.md5speed, 2);
  EXPECT_EQ(s.language, 2);

  // No language list: the index stays as it is.
  s.language = -1;
  confirmSettings(s, 0);
  EXPECT_EQ(s.language, -1);
  s.language = -1;
  confirmSettings(s, 2);
  EXPECT_EQ(s.language, 0);
}

// The dialog shows 30 when it opens and 30 again at the first tick, then
// 29 down to 0; the 32nd tick starts the shutdown, and nothing is counted
// after that.
TEST(ShutdownCountdownTest, ShowsThirtyTwiceThenCountsToZero) {
  ShutdownCountdown countdown;
  std::vector<int32_t> shown{countdown.opening()};
  int ticks = 1;
  for (int32_t n = -1; !countdown.tick(n) && ticks < 100; ++ticks) shown.push_back(n);
  std::vector<int32_t> expected{30};
  for (int32_t n = 30; n >= 0; --n) expected.push_back(n);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(ticks, 32);
  int32_t n = 99;
  EXPECT_TRUE(countdown.tick(n));
  EXPECT_EQ(n, 99);
}

TEST(ShutdownCountdownTest, TextTakesTheSecondsAtItsPlaceholder) {
  EXPECT_EQ(countdownText(u"Shut down in %d seconds.", 29), u"Shut down in 29 seconds.");
  EXPECT_EQ(countdownText(u"%d", 0), u"0");
  EXPECT_EQ(countdownText(u"no number", 5), u"no number");
}

}  // namespace
}  // namespace brevlin::ui
