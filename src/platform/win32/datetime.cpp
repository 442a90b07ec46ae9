#include "platform/datetime.h"

#include <windows.h>

namespace brevlin::platform {

namespace {

SYSTEMTIME toSystemTime(const LocalTime& t) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDayOfWeek = static_cast<WORD>(t.dayOfWeek);
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  st.wMilliseconds = static_cast<WORD>(t.millisecond);
  return st;
}

std::u16string fromWide(const wchar_t* text, int n) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(n));
}

}  // namespace

std::u16string formatDateTime(const LocalTime& t) {
  const SYSTEMTIME st = toSystemTime(t);
  wchar_t date[128];
  wchar_t time[128];
  int nd = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128);
  int nt = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, 128);
  // The counts include the terminating zero.
  std::u16string out = nd > 0 ? fromWide(date, nd - 1) : std::u16string();
  out += u" ";
  if (nt > 0) out += fromWide(time, nt - 1);
  return out;
}

}  // namespace brevlin::platform
