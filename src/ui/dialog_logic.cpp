#include "ui/dialog_logic.h"

#include <algorithm>
#include <limits>

#include "core/config_store.h"
#include "core/startup.h"
#include "core/text.h"
#include "resource_ids.h"

namespace brevlin::ui {

// ---- The accounts dialog ----------------------------------------------------------------

namespace {

// The controls as save would store them: an entry without its hash.
StoredAccount entryOf(const ConnectControls& controls) {
  StoredAccount entry{controls.name, controls.login, {}, controls.project, controls.autoConnect};
  cleanAccount(entry);
  return entry;
}

// Save would change nothing but what a typed password brings.
bool sameAsControls(const StoredAccount& stored, const StoredAccount& typed) {
  return stored.login == typed.login && stored.project == typed.project &&
         stored.autoConnect == typed.autoConnect;
}

}  // namespace

// The name is compared as the store keeps it, so that a name typed with a
// blank around it finds the entry save made of it.
int32_t matchingEntry(const std::vector<StoredAccount>& entries, const std::u16string& name) {
  const std::u16string stored = storableText(name);
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == stored) return static_cast<int32_t>(i);
  return -1;
}

ConnectButtons connectButtons(const std::vector<StoredAccount>& entries, const ConnectControls& controls,
                              bool modified) {
  const StoredAccount typed = entryOf(controls);
  const int32_t match = matchingEntry(entries, controls.name);
  const bool matches = match >= 0;
  const bool passwordEmpty = controls.password.empty();
  const bool credentials = !typed.login.empty() && (!passwordEmpty || matches);
  const bool equal = matches && passwordEmpty && sameAsControls(entries[size_t(match)], typed);

  ConnectButtons b;
  b.ok = modified;
  b.save = matches ? !equal : credentials && !typed.name.empty();
  b.remove = equal;
  b.autoBox = matches || b.save;
  b.use = credentials;
  b.storedPasswordNote = matches && passwordEmpty && !typed.login.empty();
  return b;
}

size_t saveEntry(std::vector<StoredAccount>& entries, const ConnectControls& controls) {
  StoredAccount entry = entryOf(controls);
  if (!controls.password.empty()) entry.hash = passwordHash(controls.password);
  const int32_t match = matchingEntry(entries, controls.name);
  if (match < 0) {
    entries.push_back(std::move(entry));
    return entries.size() - 1;
  }
  StoredAccount& old = entries[size_t(match)];
  if (controls.password.empty()) entry.hash = old.hash;
  old = std::move(entry);
  return size_t(match);
}

bool deleteEntry(std::vector<StoredAccount>& entries, const std::u16string& name) {
  const int32_t match = matchingEntry(entries, name);
  if (match < 0) return false;
  entries.erase(entries.begin() + match);
  return true;
}

StoredAccount selectedAccount(const std::vector<StoredAccount>& entries, const ConnectControls& controls) {
  StoredAccount account = entryOf(controls);
  if (!controls.password.empty()) {
    account.hash = passwordHash(controls.password);
  } else if (const int32_t match = matchingEntry(entries, controls.name); match >= 0) {
    account.hash = entries[size_t(match)].hash;
  }
  return account;
}

int32_t projectPosition(const std::vector<std::u16string>& projects, const std::u16string& project) {
  const auto it = std::find(projects.begin(), projects.end(), project);
  return it == projects.end() ? -1 : static_cast<int32_t>(it - projects.begin());
}

// ---- Registration -------------------------------------------------------------------------

bool emailAcceptable(std::u16string_view text) {
  const std::u16string email = trim(text);
  const size_t at = email.find(u'@');
  if (at == std::u16string::npos || at == 0) return false;
  const size_t dot = email.rfind(u'.');
  if (dot == std::u16string::npos || dot < at) return false;
  return email.size() - dot - 1 >= 2;
}

// ---- The download dialog --------------------------------------------------------------------

LinkPieces splitLinks(std::u16string_view text) {
  LinkPieces pieces;
  constexpr std::u16string_view kSeparators = u" \t\r\n";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(kSeparators, at);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string piece = trim(text.substr(at, end - at));
    if (!piece.empty()) (passesLinkTest(piece) ? pieces.links : pieces.rejected).push_back(std::move(piece));
    at = end + 1;
  }
  return pieces;
}

bool downloadOkEnabled(std::u16string_view text) { return passesLinkTest(trim(text)); }

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool isDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// "X:\..." with either separator, or "\\server\share...".
bool isAbsoluteFolder(std::u16string_view path) {
  if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == u':' && isSeparator(path[2])) return true;
  if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return false;
  const size_t serverEnd = path.find_first_of(u"\\/", 2);
  if (serverEnd == std::u16string_view::npos || serverEnd == 2) return false;
  const size_t shareEnd = std::min(path.find_first_of(u"\\/", serverEnd + 1), path.size());
  return shareEnd > serverEnd + 1;
}

}  // namespace

FolderVerdict acceptFolder(std::u16string_view chosen, std::u16string& folder) {
  std::u16string path = trim(chosen);
  if (asciiLower(path).find(u".zip") != std::u16string::npos) return FolderVerdict::kZip;
  if (!isAbsoluteFolder(path)) return FolderVerdict::kNotAbsolute;
  if (path.back() != u'\\' && path.back() != u'/') path += u'\\';
  folder = std::move(path);
  return FolderVerdict::kAccepted;
}

void putOnTop(std::vector<std::u16string>& list, const std::u16string& folder, size_t keep) {
  list.erase(std::remove(list.begin(), list.end(), folder), list.end());
  list.insert(list.begin(), folder);
  if (list.size() > keep) list.resize(keep);
}

std::vector<std::u16string> premiumHistoryAfter(std::vector<std::u16string> listEntries,
                                                const std::u16string& code, bool ok) {
  if (ok && !code.empty() && std::find(listEntries.begin(), listEntries.end(), code) == listEntries.end())
    listEntries.push_back(code);
  return listEntries;
}

// ---- The settings pages ---------------------------------------------------------------------

const std::vector<NumberField>& networkFields() {
  static const std::vector<NumberField> fields = {
      {BRV_IDC_UPLOADS, BRV_IDC_UPLOADS_SPIN, 1, 6, &Settings::upload},
      {BRV_IDC_DOWNLOADS, BRV_IDC_DOWNLOADS_SPIN, 1, 6, &Settings::download},
      {BRV_IDC_ATTEMPTS, BRV_IDC_ATTEMPTS_SPIN, 1, 5, &Settings::attempts},
      {BRV_IDC_TIMEOUT, BRV_IDC_TIMEOUT_SPIN, 10, 60, &Settings::timeout},
      {BRV_IDC_TIMEOUTATT, BRV_IDC_TIMEOUTATT_SPIN, 0, 10, &Settings::timeoutatt},
  };
  return fields;
}

// The edits take digits only; a longer text pasted in saturates and is
// clamped into the field's range afterwards.
bool parseNumberField(std::u16string_view text, int32_t& value) {
  const std::u16string digits = trim(text);
  if (digits.empty()) return false;
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  int64_t number = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    number = std::min(number * 10 + (c - u'0'), kMost);
  }
  value = static_cast<int32_t>(number);
  return true;
}

int32_t clampField(const NumberField& field, int32_t value) {
  return std::clamp(value, field.least, field.most);
}

int32_t checkShown(int32_t value) { return value >= 0 && value <= 2 ? value : 0; }

// The list has three speeds; 0 and 2 stand for themselves, everything else
// is the middle one. The same rule maps a position back.
int32_t md5speedPosition(int32_t md5speed) { return md5speed == 0 || md5speed == 2 ? md5speed : 1; }
int32_t md5speedFromPosition(int32_t position) { return md5speedPosition(position); }

void confirmSettings(Settings& settings, size_t languageCount) {
  for (const NumberField& f : networkFields()) settings.*f.field = clampField(f, settings.*f.field);
  for (int32_t Settings::*box :
       {&Settings::tray, &Settings::hidden, &Settings::system, &Settings::links, &Settings::spylinks,
        &Settings::stopconfirm, &Settings::poweroff, &Settings::reports, &Settings::autostart})
    settings.*box = checkShown(settings.*box);
  settings.md5speed = md5speedFromPosition(md5speedPosition(settings.md5speed));
  if (languageCount > 0 && (settings.language < 0 || size_t(settings.language) >= languageCount))
    settings.language = 0;
}

// ---- The shutdown countdown -----------------------------------------------------------

bool ShutdownCountdown::tick(int32_t& shown) {
  if (counter_ < 0) return true;
  shown = counter_--;
  return false;
}

std::u16string countdownText(std::u16string_view format, int32_t seconds) {
  std::u16string text(format);
  if (const size_t at = text.find(u"%d"); at != std::u16string::npos) text.replace(at, 2, decimal(seconds));
  return text;
}

}  // namespace brevlin::ui
