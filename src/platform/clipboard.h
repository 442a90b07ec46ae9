// The clipboard's text, for the clipboard watcher and the dialogs that read
// links from it.
#pragma once

#include <string>

namespace brevlin::platform {

// The text on the clipboard (CF_TEXT, converted from ANSI). `window` is the
// owner window handle (HWND) on Windows. False when the clipboard cannot be
// opened or holds no text, and always on systems without one.
bool clipboardText(void* window, std::u16string& out);

}  // namespace brevlin::platform
