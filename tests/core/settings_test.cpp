#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scramble.h"
#include "core/text.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

// Every key the settings write, with the default record's values.
const ConfigStore::Map kDefaultKeys = {
    {u"tray", u"1"},     {u"system", u"1"},     {u"reports", u"-1"}, {u"hidden", u"1"},
    {u"links", u"1"},    {u"upload", u"3"},     {u"download", u"3"}, {u"attempts", u"3"},
    {u"timeout", u"15"}, {u"timeoutatt", u"1"}, {u"spylinks", u"1"}, {u"stopconfirm", u"1"},
    {u"md5speed", u"1"}, {u"poweroff", u"0"},
};

std::u16string desktopWithSeparator() {
  std::u16string desktop;
  platform::desktopFolder(desktop);
  return platform::withTrailingSeparator(trim(desktop));
}

TEST(Settings, FirstRunWritesTheDefaults) {
  ConfigStore store;
  Settings s;
  loadSettings(store, s);
  ConfigStore::Map expected = kDefaultKeys;
  expected[u"destdir"] = desktopWithSeparator();
  EXPECT_EQ(store.entries(), expected);
  EXPECT_EQ(s.destdir, expected[u"destdir"]);
  EXPECT_EQ(s.destdir.back(), platform::kPathSeparator);
}

TEST(Settings, TrayAloneLoadsDefaultsForTheRest) {
  ConfigStore store;
  store.setInt(u"tray", 0);
  store.setText(u"destdir", u"D:\\in\\");
  Settings s;
  loadSettings(store, s);
  Settings defaults;
  EXPECT_EQ(s.tray, 0);
  EXPECT_EQ(s.destdir, u"D:\\in\\");
  EXPECT_EQ(s.reports, -1);
  EXPECT_EQ(s.upload, defaults.upload);
  EXPECT_EQ(s.timeout, defaults.timeout);
  EXPECT_EQ(s.md5speed, defaults.md5speed);
  EXPECT_EQ(store.entries().size(), 2u);  // nothing written back
}

// The transfer settings come out of a damaged or hand-edited file within
// their ranges (a number beyond them is the nearest bound, one too large for
// 32 bits the highest, text without a number the default), and the next
// save writes them so. The other settings are taken as they are.
TEST(Settings, StoredRangesAreEnforcedOnLoadAndSave) {
  struct Case {
    const char16_t* key;
    const char16_t* stored;
    int32_t Settings::*field;
    int32_t loaded;
  };
  const Case cases[] = {
      {u"download", u"100", &Settings::download, 6},
      {u"download", u"6", &Settings::download, 6},
      {u"download", u"99999999999", &Settings::download, 6},
      {u"download", u"4294967297", &Settings::download, 6},
      {u"download", u"-1", &Settings::download, 1},
      {u"download", u"0", &Settings::download, 1},
      {u"download", u"lots", &Settings::download, 3},
      {u"download", u"", &Settings::download, 3},
      {u"download", u" 2", &Settings::download, 2},
      {u"download", u"5x", &Settings::download, 5},
      {u"upload", u"9", &Settings::upload, 6},
      {u"upload", u"0", &Settings::upload, 1},
      {u"upload", u"-99999999999", &Settings::upload, 1},
      {u"upload", u"-", &Settings::upload, 3},
      {u"attempts", u"0", &Settings::attempts, 0},
      {u"attempts", u"8", &Settings::attempts, 5},
      {u"attempts", u"-3", &Settings::attempts, 0},
      {u"attempts", u"many", &Settings::attempts, 3},
      {u"timeout", u"3", &Settings::timeout, 10},
      {u"timeout", u"-1", &Settings::timeout, 10},
      {u"timeout", u"60", &Settings::timeout, 60},
      {u"timeout", u"2147483647", &Settings::timeout, 86400},
      {u"timeout", u"99999999999", &Settings::timeout, 86400},
      {u"timeout", u"86400", &Settings::timeout, 86400},
      {u"timeout", u"slow", &Settings::timeout, 15},
      {u"timeoutatt", u"11", &Settings::timeoutatt, 10},
      {u"timeoutatt", u"0", &Settings::timeoutatt, 0},
      {u"timeoutatt", u"-1", &Settings::timeoutatt, 0},
      {u"timeoutatt", u"", &Settings::timeoutatt, 1},
      {u"md5speed", u"99", &Settings::md5speed, 99},
      {u"reports", u"1", &Settings::reports, 1},
      {u"poweroff", u"-4", &Settings::poweroff, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.key) + "=" + toUtf8(c.stored));
    ConfigStore store;
    store.setInt(u"tray", 1);
    store.setText(c.key, c.stored);
    Settings s;
    loadSettings(store, s);
    EXPECT_EQ(s.*c.field, c.loaded);
    saveSettings(store, s);
    std::u16string saved;
    store.getText(c.key, saved);
    EXPECT_EQ(toUtf8(saved), std::to_string(c.loaded));
  }
}

// A record with values out of range (from a settings page, say) is saved
// within the ranges.
TEST(Settings, SaveWritesTheTransferSettingsWithinRange) {
  Settings s;
  s.download = -1;
  s.upload = 40;
  s.attempts = -2;
  s.timeout = 0;
  s.timeoutatt = 12;
  ConfigStore store;
  saveSettings(store, s);
  const std::pair<const char16_t*, const char16_t*> expected[] = {{u"download", u"1"},
                                                                  {u"upload", u"6"},
                                                                  {u"attempts", u"0"},
                                                                  {u"timeout", u"10"},
                                                                  {u"timeoutatt", u"10"}};
  for (const auto& [key, text] : expected) {
    std::u16string saved;
    store.getText(key, saved);
    EXPECT_EQ(saved, text) << toUtf8(key);
  }
}

TEST(Settings, SaveRemovesObsoleteKeysAndLeavesOthers) {
  ConfigStore store;
  for (const char16_t* key :
       {u"update", u"proxyUse", u"proxyAddress", u"proxyPort", u"proxyUser", u"proxyPassword"})
    store.setText(key, u"1");
  store.setInt(u"lang", 2);
  store.setInt(u"lite", 1);
  Settings s;
  s.destdir = u"D:\\in\\";
  s.language = 5;
  s.autostart = 1;
  saveSettings(store, s);
  ConfigStore::Map expected = kDefaultKeys;
  expected[u"destdir"] = u"D:\\in\\";
  expected[u"lang"] = u"2";  // not the settings' business
  expected[u"lite"] = u"1";
  EXPECT_EQ(store.entries(), expected);
}

TEST(Settings, PlacementFollowsTheScreen) {
  struct Case {
    const char* name;
    ConfigStore::Map stored;
    int32_t screenW, screenH;
    WindowRect expected;
  };
  const ConfigStore::Map saved = {{u"left", u"4294967291"}, {u"top", u"20"},     {u"right", u"900"},
                                  {u"bottom", u"700"},      {u"width", u"1366"}, {u"height", u"768"}};
  const std::vector<Case> cases = {
      {"nothing stored", {}, 1366, 768, {171, 96, 1194, 672}},
      {"same screen", saved, 1366, 768, {-5, 20, 900, 700}},
      {"other screen", saved, 1920, 1080, {240, 135, 1680, 945}},
      {"no size stored", {{u"left", u"1"}}, 1366, 768, {171, 96, 1194, 672}},
      {"odd sizes", {}, 1023, 767, {129, 97, 894, 670}},
  };
  for (const auto& c : cases) {
    ConfigStore store;
    for (const auto& [k, v] : c.stored) store.setText(k, v);
    const WindowRect r = loadPlacement(store, c.screenW, c.screenH);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }

  ConfigStore store;
  savePlacement(store, {-5, 20, 900, 700}, true, 1366, 768);
  EXPECT_EQ(loadPlacement(store, 1366, 768), (WindowRect{-5, 20, 900, 700}));
  std::u16string left;
  store.getText(u"left", left);
  EXPECT_EQ(left, u"4294967291");  // written with %u
}

TEST(Settings, HistoryListsAndTheScrambledPremiumCodes) {
  ConfigStore store;
  store.setInt(u"hpcount", 4);
  for (int i = 0; i < 4; ++i) store.setText(ConfigStore::itemKey(u"hp", i), u"old");
  const std::vector<std::u16string> codes = {u"CODE-ONE", u"code two", u"333"};
  saveHistory(store, u"hpcount", u"hp", codes);

  int32_t count = 0;
  ASSERT_TRUE(store.getInt(u"hpcount", count));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(store.has(u"hp[3]"));  // the old fourth item is gone
  for (int i = 0; i < 3; ++i) {
    std::u16string stored;
    ASSERT_TRUE(store.getText(ConfigStore::itemKey(u"hp", i), stored));
    EXPECT_EQ(stored.size(), 102u);
    EXPECT_EQ(stored[0], u'w');
  }
  EXPECT_EQ(loadHistory(store, u"hpcount", u"hp"), codes);

  // An item that does not unscramble is used as it is stored.
  store.setText(u"hp[1]", u"plain");
  EXPECT_EQ(loadHistory(store, u"hpcount", u"hp"),
            (std::vector<std::u16string>{u"CODE-ONE", u"plain", u"333"}));

  // Folders are stored as they are.
  const std::vector<std::u16string> folders = {u"C:\\a\\", u"D:\\b\\"};
  saveHistory(store, u"ddcount", u"dd", folders);
  std::u16string first;
  ASSERT_TRUE(store.getText(u"dd[0]", first));
  EXPECT_EQ(first, u"C:\\a\\");
  EXPECT_EQ(loadHistory(store, u"ddcount", u"dd"), folders);
  EXPECT_TRUE(loadHistory(store, u"nocount", u"none").empty());
}

TEST(Settings, AutostartEntryQueryEnableDisable) {
  test::ScratchDir dir;
  test::setEnv("XDG_CONFIG_HOME", toUtf8(dir.path()).c_str());  // POSIX entry folder
  const std::u16string command = u"/opt/brevlin/Brevlin.exe -tray";
  const std::vector<std::u16string> accepted = {command};
  platform::autostartDisable();  // a leftover from an earlier run
  EXPECT_EQ(platform::autostartQuery(accepted), 0);
  EXPECT_EQ(platform::autostartEnable(command), 1);
  EXPECT_EQ(platform::autostartQuery(accepted), 1);
  EXPECT_EQ(platform::autostartQuery({command + u" "}), 0);  // exact comparison
  EXPECT_EQ(platform::autostartDisable(), 1);
  EXPECT_EQ(platform::autostartQuery(accepted), 0);
  EXPECT_EQ(platform::autostartDisable(), 0);  // nothing left to delete
  EXPECT_NE(autostartCommand().find(u" -tray"), std::u16string::npos);
}

}  // namespace
}  // namespace brevlin
