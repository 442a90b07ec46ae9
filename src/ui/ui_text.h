// Texts, pictures and message boxes of the language library for the windows
// of the client: the library chosen at start-up is the module every
// resource comes from.
#pragma once

#include <windows.h>

#include <string>

#include "ui/view_assets.h"
#include "ui/win/gdi.h"

namespace brevlin::ui {

// String `id` of the language library as a wide text (empty when absent).
std::wstring text(unsigned id);

// Every message box of the client: the text of string `id`, string 128 as
// the caption, the given icon and buttons. The button pressed (IDYES, ...).
int messageBox(HWND owner, unsigned id, UINT flags);
// The same with a text made by the caller (a string with its blanks filled).
int messageBoxText(HWND owner, const std::u16string& message, UINT flags);

// The text a window or control holds (an edit's, a button's).
std::u16string windowText(HWND window);

// A bitmap of the language library drawn for `dpi`: its 150 % or 200 %
// drawing when there is one, else the 100 % one.
Bitmap loadScaledBitmap(int baseId, int dpi);

// Icon `id` of the language library at the given size.
Icon loadIcon(int id, int size);

}  // namespace brevlin::ui
