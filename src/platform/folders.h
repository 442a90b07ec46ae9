// User folders and path conventions.
#pragma once

#include <string>

namespace brevlin::platform {

// The separator of local paths: '\\' on Windows, '/' on POSIX.
extern const char16_t kPathSeparator;

// True when the path is absolute: on Windows it has a drive letter (second
// character ':') or is a network path (\\server\share), on POSIX it
// begins with '/'.
bool isAbsolutePath(const std::u16string& path);

// Appends the separator when the text does not end with one.
std::u16string withTrailingSeparator(std::u16string path);

// The roaming application-data folder (Windows: CSIDL_APPDATA; POSIX:
// $XDG_CONFIG_HOME, else ~/.config). No trailing separator.
bool appDataFolder(std::u16string& out);
// The temporary folder, always with a trailing separator (GetTempPath;
// POSIX: $TMPDIR or /tmp).
bool tempFolder(std::u16string& out);
// Desktop and documents (POSIX: XDG user dirs, else ~/Desktop, ~/Documents,
// else the home folder). No trailing separator.
bool desktopFolder(std::u16string& out);
bool documentsFolder(std::u16string& out);
// The running executable's full path, and its folder (no trailing separator).
bool programPath(std::u16string& out);
bool programFolder(std::u16string& out);

}  // namespace brevlin::platform
