#include "core/routines.h"

#include <cstdio>

#include "brevlin_settings.h"
#include "core/text.h"
#include "platform/datetime.h"
#include "platform/process.h"

namespace brevlin {

std::u16string saltedDigest(const std::u16string& text) {
  return md5Hex(text + fromLatin1(settings::kRequestSalt));
}

std::u16string escapeFormValue(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'&')
      out += u"%26";
    else if (c == u'+')
      out += u"%2B";
    else
      out += c;
  }
  return out;
}

std::u16string sizeText(uint64_t bytes) {
  if (bytes < 100) return decimalU(bytes) + u" b";
  double value;
  const char* unit;
  if (bytes < 1048576ull) {
    value = double(bytes) / 1024.0;
    unit = " Kb";
  } else if (bytes < 1073741824ull) {
    value = double(bytes) / 1048576.0;
    unit = " Mb";
  } else {
    value = double(bytes) / 1073741824.0;
    unit = " Gb";
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f%s", value, unit);
  return fromLatin1(buf);
}

std::u16string dateTimeText(const platform::LocalTime& time) { return platform::formatDateTime(time); }

std::u16string fileTimeText(uint64_t fileTime) {
  platform::LocalTime local;
  if (!platform::fileTimeToLocal(fileTime, local)) return {};
  return dateTimeText(local);
}

bool newGuidHex(std::u16string& out) {
  platform::Guid g;
  if (!platform::newGuid(g)) return false;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x%04x%04x", unsigned(g.data1), unsigned(g.data2), unsigned(g.data3));
  out = fromLatin1(buf) + fromLatin1(hexDigits(g.data4, 8));
  return true;
}

std::u16string timeToken(const platform::LocalTime& t) {
  const int parts[] = {t.hour, t.minute, t.second, t.millisecond, t.day, t.dayOfWeek, t.year, t.month};
  std::u16string out;
  for (int v : parts) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", unsigned(v));
    out += fromLatin1(buf);
  }
  return out;
}

std::u16string timeToken() { return timeToken(platform::localTime()); }

void openInBrowser(const std::u16string& link) {
  if (!link.empty()) platform::openLink(link);
}

// The generator: the classic 15-bit linear congruential one, per thread, so
// that a scramble on one thread never disturbs another's sequence.
namespace {
thread_local uint32_t randomState = 1;
}

void seedRandom(uint32_t seed) { randomState = seed; }

int nextRandom() {
  randomState = randomState * 214013u + 2531011u;
  return int((randomState >> 16) & 0x7fff);
}

uint32_t timeSeed(const platform::LocalTime& t) {
  return uint32_t(t.hour * t.minute + t.second * t.millisecond + t.day * t.dayOfWeek);
}

int randomInRange(int a, int b) {
  const int r = nextRandom();
  const double v = double(b - a) * r / 32767.0 + a;
  long long n = static_cast<long long>(v);  // truncation toward zero
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  if (n < lo) n = lo;
  if (n > hi) n = hi;
  return int(n);
}

}  // namespace brevlin
