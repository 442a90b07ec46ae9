// Ticks, local time, locale, GUIDs and random seeds.
#pragma once

#include <cstdint>

namespace brevlin::platform {

// Milliseconds since an arbitrary start; wraps at 2^32 like GetTickCount.
uint32_t tickCount();

struct LocalTime {
  int year = 0;
  int month = 0;      // 1..12
  int dayOfWeek = 0;  // 0 = Sunday
  int day = 0;        // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfYear = 0;  // 1..366
};

LocalTime localTime();
// Converts a file time (100 ns units since 1601-01-01 UTC) to local time.
bool fileTimeToLocal(uint64_t fileTime, LocalTime& out);
// The current time as a file time.
uint64_t nowFileTime();

// The user's default locale identifier (Windows LCID; POSIX: derived from
// LANG/LC_ALL/LC_MESSAGES, 1033 for English and when unknown).
uint32_t userDefaultLcid();

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};
bool newGuid(Guid& out);

// Fills n bytes from the system's secure random source; false on failure.
bool secureRandom(void* out, unsigned n);

}  // namespace brevlin::platform
