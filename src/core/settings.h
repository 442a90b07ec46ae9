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

// A stored "timeout" (seconds, as read from the store, 0 when absent) in
// milliseconds: at most kTimeoutMaxSeconds, never negative.
int32_t timeoutMilliseconds(int32_t seconds);

struct Settings {
  int32_t tray = 1;
  int32_t hidden = 1;
  int32_t reports = -1;   // -1 not asked yet, 1 given, 0 refused
  int32_t autostart = 0;  // mirror of the automatic start entry; not stored
  int32_t system = 1;
  int32_t links = 1;
  int32_t upload = 3;     // at most 6
  int32_t download = 3;   // at most 6
  int32_t attempts = 3;   // at most 5
  int32_t timeout = 15;   // seconds, at least 10 and at most kTimeoutMaxSeconds
  int32_t language = -1;  // "lang"; written by start-up and the settings page
  int32_t spylinks = 1;
  int32_t updateInterval = 180;  // minutes; fixed, never stored
  int32_t timeoutatt = 1;        // at most 10, 0 meaning no limit
  int32_t stopconfirm = 1;
  int32_t md5speed = 1;
  int32_t poweroff = 0;
  std::u16string languageNames;  // the language list's names joined with ","
  std::u16string destdir;        // always ends with the path separator
};

// The folder downloads go to when they name none: "destdir", else the
// user's Desktop; with the path separator at its end.
std::u16string downloadFolder(const ConfigStore& store);

// Fills the record from the store. The record holds the defaults on entry.
// A store without "tray" (first run, or a file that failed its check) gets
// the whole record written instead.
void loadSettings(ConfigStore& store, Settings& settings);
// Writes the stored settings and removes the obsolete keys.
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

// Automatic start with the user's session: the client's full path followed
// by " -tray".
std::u16string autostartCommand();
// 1 when the entry holds the command, 0 when different or absent, -1 when
// the place of the entry cannot be opened.
int autostartQuery();
// 1 on success, 0 on failure, -1 when the place cannot be opened.
int autostartEnable();
int autostartDisable();

}  // namespace brevlin
