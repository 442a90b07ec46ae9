// The user settings record, window placement, the download dialog's history
// lists and the automatic start entry, as kept in the configuration store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/config_store.h"

namespace brevlin {

// The longest "timeout": a day. Larger values are read as this, so that
// the value in milliseconds stays within 32 bits.
inline constexpr int32_t kTimeoutMaxSeconds = 86400;

// A setting the transfer engines read from the store on every use (so that
// a saved change takes effect at once): its key, the value of a key that is
// missing or holds no number, and the range a stored number is brought into.
struct SettingRange {
  const char16_t* key;
  int32_t fallback;
  int32_t least;
  int32_t most;
};
// Downloads and uploads that run at once. Fewer than one would leave every
// transfer queued for ever: 0 and negative numbers mean one.
inline constexpr SettingRange kDownloadSlots{u"download", 3, 1, 6};
inline constexpr SettingRange kUploadSlots{u"upload", 3, 1, 6};
// Quick retries of a failing transfer; 0 gives none.
inline constexpr SettingRange kRetryAttempts{u"attempts", 3, 0, 5};
// The network time-out and the long retry's delay, in seconds.
inline constexpr SettingRange kTimeoutSeconds{u"timeout", 15, 10, kTimeoutMaxSeconds};
// Long retries of an upload before the server is changed; 0 (and any
// negative number) means no limit.
inline constexpr SettingRange kTimeoutAttempts{u"timeoutatt", 1, 0, 10};

// The number within the range: below the least is the least, above the
// most the most.
int32_t clampSetting(const SettingRange& range, int64_t value);
// The stored value within its range; the fallback when the key is missing
// or its text starts with no number. A number too large for 32 bits is the
// most, never what its low bits happen to say.
int32_t readSetting(const ConfigStore& store, const SettingRange& range);

int32_t downloadSlots(const ConfigStore& store);
int32_t uploadSlots(const ConfigStore& store);
int32_t retryAttempts(const ConfigStore& store);
// "timeout" in milliseconds.
int32_t timeoutMilliseconds(const ConfigStore& store);
int32_t timeoutAttempts(const ConfigStore& store);

struct Settings {
  int32_t tray = 1;
  int32_t hidden = 1;
  int32_t reports = -1;   // -1 not asked yet, 1 given, 0 refused
  int32_t autostart = 0;  // mirror of the automatic start entry; not stored
  int32_t system = 1;
  int32_t links = 1;
  int32_t upload = kUploadSlots.fallback;
  int32_t download = kDownloadSlots.fallback;
  int32_t attempts = kRetryAttempts.fallback;
  int32_t timeout = kTimeoutSeconds.fallback;  // seconds
  int32_t language = -1;                       // "lang"; written by start-up and the settings page
  int32_t spylinks = 1;
  int32_t updateInterval = 180;  // minutes; fixed, never stored
  int32_t timeoutatt = kTimeoutAttempts.fallback;
  int32_t stopconfirm = 1;
  int32_t md5speed = 1;
  int32_t poweroff = 0;
  std::u16string languageNames;  // the language list's names joined with ","
  std::u16string destdir;        // always ends with the path separator
};

// The folder downloads go to when they name none: "destdir", else the
// user's Desktop; with the path separator at its end.
std::u16string downloadFolder(const ConfigStore& store);

// Fills the record from the store, the engines' settings as readSetting
// reads them. The record holds the defaults on entry.
// A store without "tray" (first run, or a file that failed its check) gets
// the whole record written instead.
void loadSettings(ConfigStore& store, Settings& settings);
// Writes the stored settings and removes the obsolete keys. The engines'
// settings are written within their ranges.
void saveSettings(ConfigStore& store, const Settings& settings);

struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

// The main window's rectangle: the stored one when it was saved on a screen
// of the same size, else the centred three-quarter rectangle.
WindowRect loadPlacement(const ConfigStore& store, int32_t screenWidth, int32_t screenHeight);
// The placement part of a full save.
void savePlacement(ConfigStore& store, const WindowRect& normal, bool maximized, int32_t screenWidth,
                   int32_t screenHeight);

// The history lists of the download dialog: "ddcount"/"dd" (folders) and
// "hpcount"/"hp" (premium codes, kept scrambled).
std::vector<std::u16string> loadHistory(const ConfigStore& store, const std::u16string& countKey,
                                        const std::u16string& itemBase);
void saveHistory(ConfigStore& store, const std::u16string& countKey, const std::u16string& itemBase,
                 const std::vector<std::u16string>& items);

// Automatic start with the user's session: the program's full path in
// double quotes followed by " -tray" (unquoted, a path with blanks may name
// another program first).
std::u16string autostartCommand(const std::u16string& programPath);
// The entry texts that count as on: the command, and the unquoted path
// followed by " -tray" that earlier versions wrote.
std::vector<std::u16string> autostartForms(const std::u16string& programPath);
// The command for this program.
std::u16string autostartCommand();
// 1 when the entry holds one of this program's forms, 0 when different or
// absent, -1 when the place of the entry cannot be opened.
int autostartQuery();
// 1 on success, 0 on failure, -1 when the place cannot be opened.
int autostartEnable();
int autostartDisable();

}  // namespace brevlin
