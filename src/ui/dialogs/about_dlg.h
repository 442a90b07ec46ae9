// The about box: the version text of this build on a white dialog.
#pragma once

#include <windows.h>

#include <string>

namespace brevlin::ui {

// The version of this build (the build setting), as the dialogs show it.
std::u16string versionText();

void runAboutBox(HWND owner);

}  // namespace brevlin::ui
