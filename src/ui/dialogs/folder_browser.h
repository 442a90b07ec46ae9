// The system's folder browser for the download folder: new dialog style,
// an edit box, file-system folders only, title string 105, the current
// folder selected when it opens. A chosen path that holds ".zip" or is not
// absolute is refused with a message here; an accepted one comes back
// trimmed and ending with a backslash.
#pragma once

#include <windows.h>

#include <string>

namespace brevlin::ui {

// True with the accepted folder in `chosen`; false when the user cancelled
// or the choice was refused (the message has been shown).
bool browseForFolder(HWND owner, const std::u16string& current, std::u16string& chosen);

// A folder typed into a dialog, checked as the browser's choice is: true
// with the folder trimmed and ending with a backslash; false when it holds
// ".zip" (string 106) or is not absolute (string 213), after the message.
bool acceptFolderShown(HWND owner, const std::u16string& typed, std::u16string& folder);

}  // namespace brevlin::ui
