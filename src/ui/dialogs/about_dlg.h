// The about box: the version text of this build on a white dialog.
#pragma once

#include <windows.h>

namespace brevlin::ui {

void runAboutBox(HWND owner);

}  // namespace brevlin::ui
