// Shutdown after transfers: the countdown dialog (234) and the shutdown
// itself.
#pragma once

#include <windows.h>

#include <functional>

namespace brevlin::ui {

// Counts 30 seconds down in a topmost dialog brought to the front (the
// client may sit in the tray, another program in front). When the time is
// up, `beforeShutdown` runs (the client saves everything) and the shutdown
// starts. IDOK when it started; IDCANCEL when the user cancelled or it could
// not be started.
INT_PTR runShutdownDialog(HWND owner, const std::function<void()>& beforeShutdown);

// Enables the shutdown privilege and asks Windows to power off. Programs
// that still answer may save their work first; only hung ones are forced.
// In the test builds with a seam folder the line "poweroff" goes to its
// shutdown.log instead, and the session goes on.
bool startShutdown();

}  // namespace brevlin::ui
