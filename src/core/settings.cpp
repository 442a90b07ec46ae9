#include "core/settings.h"

#include <algorithm>
#include <utility>

#include "core/scramble.h"
#include "core/text.h"
#include "platform/autostart.h"
#include "platform/folders.h"

namespace brevlin {

namespace {

// Whether the text starts, after white space and a sign, with a digit.
bool startsWithNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

// The engines' settings, in the order saveSettings writes them.
constexpr std::pair<const SettingRange*, int32_t Settings::*> kEngineSettings[] = {
    {&kUploadSlots, &Settings::upload},         {&kDownloadSlots, &Settings::download},
    {&kRetryAttempts, &Settings::attempts},     {&kTimeoutSeconds, &Settings::timeout},
    {&kTimeoutAttempts, &Settings::timeoutatt},
};

bool isScrambledList(const std::u16string& itemBase) { return itemBase == u"hp"; }

}  // namespace

int32_t clampSetting(const SettingRange& range, int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, range.least, range.most));
}

int32_t readSetting(const ConfigStore& store, const SettingRange& range) {
  std::u16string text;
  if (!store.getText(range.key, text) || !startsWithNumber(text)) return range.fallback;
  return clampSetting(range, parseDecimal(text));
}

int32_t downloadSlots(const ConfigStore& store) { return readSetting(store, kDownloadSlots); }
int32_t uploadSlots(const ConfigStore& store) { return readSetting(store, kUploadSlots); }
int32_t retryAttempts(const ConfigStore& store) { return readSetting(store, kRetryAttempts); }
int32_t timeoutMilliseconds(const ConfigStore& store) { return readSetting(store, kTimeoutSeconds) * 1000; }
int32_t timeoutAttempts(const ConfigStore& store) { return readSetting(store, kTimeoutAttempts); }

std::u16string downloadFolder(const ConfigStore& store) {
  std::u16string folder;
  store.getText(u"destdir", folder);
  if (!folder.empty()) return folder;
  std::u16string desktop;
  platform::desktopFolder(desktop);
  return platform::withTrailingSeparator(trim(desktop));
}

void loadSettings(ConfigStore& store, Settings& s) {
  store.getText(u"destdir", s.destdir);
  if (s.destdir.empty()) s.destdir = downloadFolder(store);
  if (!store.getInt(u"tray", s.tray)) {
    saveSettings(store, s);
    return;
  }
  store.getInt(u"system", s.system);
  store.getInt(u"hidden", s.hidden);
  store.getInt(u"reports", s.reports);
  store.getInt(u"links", s.links);
  for (const auto& [range, field] : kEngineSettings)
    if (store.has(range->key)) s.*field = readSetting(store, *range);
  store.getInt(u"spylinks", s.spylinks);
  store.getInt(u"stopconfirm", s.stopconfirm);
  store.getInt(u"md5speed", s.md5speed);
  store.getInt(u"poweroff", s.poweroff);
}

void saveSettings(ConfigStore& store, const Settings& s) {
  store.setInt(u"tray", s.tray);
  store.setInt(u"system", s.system);
  store.setInt(u"reports", s.reports);
  store.setInt(u"hidden", s.hidden);
  store.setInt(u"links", s.links);
  for (const auto& [range, field] : kEngineSettings) store.setInt(range->key, clampSetting(*range, s.*field));
  store.setText(u"destdir", s.destdir);
  store.setInt(u"spylinks", s.spylinks);
  store.remove(u"update");
  store.setInt(u"stopconfirm", s.stopconfirm);
  store.setInt(u"md5speed", s.md5speed);
  store.setInt(u"poweroff", s.poweroff);
  for (const char16_t* key : {u"proxyUse", u"proxyAddress", u"proxyPort", u"proxyUser", u"proxyPassword"})
    store.remove(key);
}

WindowRect loadPlacement(const ConfigStore& store, int32_t screenWidth, int32_t screenHeight) {
  if (store.has(u"left")) {
    WindowRect r;
    int32_t width = 0, height = 0;
    store.getInt(u"left", r.left);
    store.getInt(u"right", r.right);
    store.getInt(u"top", r.top);
    store.getInt(u"bottom", r.bottom);
    store.getInt(u"width", width);
    store.getInt(u"height", height);
    if (width == screenWidth && height == screenHeight) return r;
  }
  const int32_t w = (screenWidth / 4) * 3;
  const int32_t h = (screenHeight / 4) * 3;
  WindowRect r;
  r.left = (screenWidth - w) / 2;
  r.top = (screenHeight - h) / 2;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

void savePlacement(ConfigStore& store, const WindowRect& normal, bool maximized, int32_t screenWidth,
                   int32_t screenHeight) {
  store.setUInt(u"left", static_cast<uint32_t>(normal.left));
  store.setUInt(u"right", static_cast<uint32_t>(normal.right));
  store.setUInt(u"top", static_cast<uint32_t>(normal.top));
  store.setUInt(u"bottom", static_cast<uint32_t>(normal.bottom));
  store.setInt(u"maximized", maximized ? 1 : 0);
  store.setInt(u"width", screenWidth);
  store.setInt(u"height", screenHeight);
}

std::vector<std::u16string> loadHistory(const ConfigStore& store, const std::u16string& countKey,
                                        const std::u16string& itemBase) {
  int32_t count = 0;
  store.getInt(countKey, count);
  std::vector<std::u16string> items;
  const bool scrambled = isScrambledList(itemBase);
  // Items are read in index order; an index without an item is skipped, so
  // a damaged count does not make a list of millions of empty entries.
  for (int64_t i : store.presentItems(itemBase, count)) {
    std::u16string item;
    store.getText(ConfigStore::itemKey(itemBase, i), item);
    if (scrambled) unscramble(item, item);  // a failure leaves the stored form
    items.push_back(std::move(item));
  }
  return items;
}

void saveHistory(ConfigStore& store, const std::u16string& countKey, const std::u16string& itemBase,
                 const std::vector<std::u16string>& items) {
  int32_t oldCount = 0;
  store.getInt(countKey, oldCount);
  store.remove(countKey);
  store.removeList(itemBase, oldCount);
  const bool scrambled = isScrambledList(itemBase);
  for (size_t i = 0; i < items.size(); ++i)
    store.setText(ConfigStore::itemKey(itemBase, int64_t(i)), scrambled ? scramble(items[i]) : items[i]);
  store.setInt(countKey, static_cast<int32_t>(items.size()));
}

namespace {

constexpr char16_t kTraySwitch[] = u" -tray";

std::u16string thisProgram() {
  std::u16string path;
  platform::programPath(path);
  return path;
}

}  // namespace

std::u16string autostartCommand(const std::u16string& programPath) {
  return u"\"" + programPath + u"\"" + kTraySwitch;
}

std::vector<std::u16string> autostartForms(const std::u16string& programPath) {
  return {autostartCommand(programPath), programPath + kTraySwitch};
}

std::u16string autostartCommand() { return autostartCommand(thisProgram()); }

int autostartQuery() { return platform::autostartQuery(autostartForms(thisProgram())); }
int autostartEnable() { return platform::autostartEnable(autostartCommand()); }
int autostartDisable() { return platform::autostartDisable(); }

}  // namespace brevlin
