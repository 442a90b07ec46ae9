#include "platform/datetime.h"

#include <locale.h>
#include <time.h>

#include <cstdio>

#include "platform/utf8.h"

namespace brevlin::platform {

std::u16string formatDateTime(const LocalTime& t) {
  struct tm tm = {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_wday = t.dayOfWeek;
  tm.tm_yday = t.dayOfYear > 0 ? t.dayOfYear - 1 : 0;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;

  char date[128] = {};
  // The environment's locale without touching the process-wide one, made
  // once: the file check of every queued upload formats a time.
  static const locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  size_t n = loc ? strftime_l(date, sizeof date, "%x", &tm, loc) : 0;
  if (n == 0) n = strftime(date, sizeof date, "%x", &tm);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", t.hour, t.minute);
  return fromUtf8(std::string(date, n)) + u" " + fromUtf8(time);
}

}  // namespace brevlin::platform
