// The DPI a window is shown at, for per-monitor (v2) scaling: sizes are
// written for 96 DPI and scaled with dpi_scale.h; fonts and images are made
// again when WM_DPICHANGED reports a new DPI.
#pragma once

#include <windows.h>

#include "ui/win/dpi_scale.h"
#include "ui/win/gdi.h"

namespace brevlin::ui {

// The window's DPI: its monitor's on Windows 10 (1607) and later, the
// system's before.
int windowDpi(HWND window);
int systemDpi();

// Per-monitor v2 awareness for a program whose manifest does not declare it
// (the client's does); false where the system lacks it.
bool enablePerMonitorDpiAwareness();

// Pixels at 96 DPI scaled to the window's DPI.
inline int scaled(HWND window, int pixels96) { return scaleForDpi(pixels96, windowDpi(window)); }

// WM_DPICHANGED: moves and sizes the window to the rectangle the system
// suggests (lParam).
void applySuggestedRect(HWND window, LPARAM suggested);

// A font of `points` points at `dpi`, weight 400 normal and 700 bold.
Font createPointFont(const wchar_t* face, int points, int weight, int dpi);

}  // namespace brevlin::ui
