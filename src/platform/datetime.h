// Dates and times as the user reads them.
#pragma once

#include <string>

#include "platform/clock.h"

namespace brevlin::platform {

// The date in the user's short date format, one space, the time without
// seconds in the user's time format. POSIX: the environment's locale ("%x"
// and hours:minutes).
std::u16string formatDateTime(const LocalTime& time);

}  // namespace brevlin::platform
