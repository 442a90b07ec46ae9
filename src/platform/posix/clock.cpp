// Ticks, local time, locale and randomness on POSIX.
#include "platform/clock.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace brevlin::platform {

namespace {

constexpr int64_t kEpochDelta = 11644473600ll;  // seconds from 1601 to 1970

void fromTm(const struct tm& t, int millisecond, LocalTime& out) {
  out.year = t.tm_year + 1900;
  out.month = t.tm_mon + 1;
  out.dayOfWeek = t.tm_wday;
  out.day = t.tm_mday;
  out.hour = t.tm_hour;
  out.minute = t.tm_min;
  out.second = t.tm_sec > 59 ? 59 : t.tm_sec;  // no leap second, as on Windows
  out.millisecond = millisecond;
  out.dayOfYear = t.tm_yday + 1;
}

}  // namespace

uint32_t tickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

LocalTime localTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t secs = ts.tv_sec;
  struct tm t {};
  LocalTime out;
  if (localtime_r(&secs, &t)) fromTm(t, static_cast<int>(ts.tv_nsec / 1000000), out);
  return out;
}

bool fileTimeToLocal(uint64_t fileTime, LocalTime& out) {
  const int64_t secs64 = static_cast<int64_t>(fileTime / 10000000u) - kEpochDelta;
  const time_t secs = static_cast<time_t>(secs64);
  if (static_cast<int64_t>(secs) != secs64) return false;
  struct tm t {};
  if (!localtime_r(&secs, &t)) return false;
  fromTm(t, static_cast<int>((fileTime % 10000000u) / 10000u), out);
  return true;
}

uint64_t nowFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) + kEpochDelta) * 10000000u +
         static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

uint32_t userDefaultLcid() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  const std::string lang = locale.substr(0, locale.find_first_of("_.@"));
  const std::string region =
      locale.find('_') == std::string::npos ? std::string() : locale.substr(locale.find('_') + 1, 2);
  struct Entry {
    const char* lang;
    const char* region;  // empty: any
    uint32_t lcid;
  };
  static const Entry kTable[] = {
      {"de", "AT", 3079}, {"de", "CH", 2055}, {"de", "", 1031}, {"en", "", 1033}, {"fr", "", 1036},
      {"es", "", 3082},   {"it", "", 1040},   {"nl", "", 1043}, {"pl", "", 1045}, {"pt", "BR", 1046},
      {"pt", "", 2070},   {"ru", "", 1049},   {"uk", "", 1058}, {"cs", "", 1029}, {"tr", "", 1055},
      {"ja", "", 1041},   {"zh", "TW", 1028}, {"zh", "", 2052},
  };
  for (const Entry& e : kTable)
    if (lang == e.lang && (!*e.region || region == e.region)) return e.lcid;
  return 1033;
}

bool secureRandom(void* out, unsigned n) {
  auto* p = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = getrandom(p + done, n - done, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(r);
  }
  if (done == n) return true;
  // Without getrandom (old kernels) read the device itself.
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < n) {
    const ssize_t r = read(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  close(fd);
  return done == n;
}

bool newGuid(Guid& out) {
  unsigned char b[16];
  if (!secureRandom(b, sizeof b)) return false;
  out.data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  out.data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  // Version 4 (random) and the RFC 4122 variant.
  out.data3 = static_cast<uint16_t>((((b[6] << 8) | b[7]) & 0x0FFF) | 0x4000);
  std::memcpy(out.data4, b + 8, 8);
  out.data4[0] = static_cast<uint8_t>((out.data4[0] & 0x3F) | 0x80);
  return true;
}

}  // namespace brevlin::platform
