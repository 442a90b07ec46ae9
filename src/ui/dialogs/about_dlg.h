// The about box: the version text on a white dialog.
#pragma once

#include <windows.h>

namespace brevlin::ui {

inline constexpr wchar_t kVersionText[] = L"1.71";

void runAboutBox(HWND owner);

}  // namespace brevlin::ui
