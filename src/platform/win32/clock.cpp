// Ticks, local time, locale and randomness on Windows.
#include "platform/clock.h"

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <cstring>

namespace brevlin::platform {

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int dayOfYear(int year, int month, int day) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1 || month > 12) return 0;
  return kBefore[month - 1] + day + (month > 2 && isLeap(year) ? 1 : 0);
}

void fromSystemTime(const SYSTEMTIME& st, LocalTime& out) {
  out.year = st.wYear;
  out.month = st.wMonth;
  out.dayOfWeek = st.wDayOfWeek;
  out.day = st.wDay;
  out.hour = st.wHour;
  out.minute = st.wMinute;
  out.second = st.wSecond;
  out.millisecond = st.wMilliseconds;
  out.dayOfYear = dayOfYear(st.wYear, st.wMonth, st.wDay);
}

}  // namespace

uint32_t tickCount() { return GetTickCount(); }

LocalTime localTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  LocalTime out;
  fromSystemTime(st, out);
  return out;
}

bool fileTimeToLocal(uint64_t fileTime, LocalTime& out) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(fileTime);
  ft.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME utc, local;
  // The time zone rules of that date apply, not today's daylight saving.
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return false;
  fromSystemTime(local, out);
  return true;
}

uint64_t nowFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint32_t userDefaultLcid() { return GetUserDefaultLCID(); }

bool newGuid(Guid& out) {
  GUID g;
  if (FAILED(CoCreateGuid(&g))) return false;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  std::memcpy(out.data4, g.Data4, sizeof out.data4);
  return true;
}

bool secureRandom(void* out, unsigned n) {
  if (n == 0) return true;
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace brevlin::platform
