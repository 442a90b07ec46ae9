// The automatic start of the client with the user's session. Windows: the
// value "Brevlin" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
// POSIX: the desktop entry $XDG_CONFIG_HOME/autostart/brevlin.desktop.
#pragma once

#include <string>
#include <vector>

namespace brevlin::platform {

// 1 when the entry holds exactly one of the `accepted` texts (whatever its
// length), 0 when it holds another text or is absent, -1 when the place of
// the entry cannot be opened.
int autostartQuery(const std::vector<std::u16string>& accepted);
// Writes the entry: 1 on success, 0 on failure, -1 when the place cannot be opened.
int autostartEnable(const std::u16string& command);
// Deletes the entry: 1 on success, 0 on failure (also when absent), -1 when
// the place cannot be opened.
int autostartDisable();

}  // namespace brevlin::platform
