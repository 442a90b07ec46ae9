// The settings sheet: five pages (program, explorer, network, download,
// digest) that edit one copy of the settings record. The caller copies its
// record in, runs the sheet and, after OK, applies what comes back.
#pragma once

#include <windows.h>

#include "core/settings.h"

namespace brevlin::ui {

// Runs the sheet modally over `owner` with the title string 111 and no Apply
// button. On OK `settings` holds the confirmed record, every value within its
// page's range; otherwise it is left as it was. True for OK.
bool runSettingsSheet(HWND owner, Settings& settings);

}  // namespace brevlin::ui
