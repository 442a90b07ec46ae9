#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

namespace brevlin::platform {
namespace {

// Elapsed time is measured as an unsigned 32-bit difference, which stays
// right across the wrap every 49.7 days.
TEST(Clock, TicksAdvanceAndWrapLikeTheSystemCounter) {
  static_assert(std::is_same_v<decltype(tickCount()), uint32_t>);
  const uint32_t start = tickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const uint32_t elapsed = tickCount() - start;
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 5000u);
  const uint32_t beforeWrap = 0xFFFFFFF0u;
  const uint32_t afterWrap = beforeWrap + 0x30u;
  EXPECT_EQ(afterWrap, 0x20u);
  EXPECT_EQ(afterWrap - beforeWrap, 0x30u);
}

uint64_t fileTimeUtc(int64_t secondsSince1970, int milliseconds) {
  return static_cast<uint64_t>(secondsSince1970 + 11644473600ll) * 10000000ull +
         static_cast<uint64_t>(milliseconds) * 10000ull;
}

// 2024-06-15 12:00:00.789 UTC, a Saturday, day 167 of a leap year. Local
// time lies within 14 hours of it, so the local date is the 14th, 15th or
// 16th, and weekday and day of the year must agree with it.
TEST(Clock, FileTimeToLocalKnownInstant) {
  LocalTime t;
  ASSERT_TRUE(fileTimeToLocal(fileTimeUtc(1718452800, 789), t));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 6);
  EXPECT_EQ(t.millisecond, 789);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.minute % 15, 0);
  ASSERT_GE(t.day, 14);
  ASSERT_LE(t.day, 16);
  EXPECT_EQ(t.dayOfWeek, (6 + (t.day - 15) + 7) % 7);
  EXPECT_EQ(t.dayOfYear, 167 + (t.day - 15));

  // 2024-12-31 12:00 UTC: the last day of a leap year, or already 2025.
  ASSERT_TRUE(fileTimeToLocal(fileTimeUtc(1735646400, 0), t));
  if (t.year == 2024) {
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.dayOfYear, 335 + t.day);
  } else {
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.dayOfYear, 1);
  }
}

int minuteOfYear(const LocalTime& t) { return ((t.dayOfYear * 24) + t.hour) * 60 + t.minute; }

TEST(Clock, LocalTimeAgreesWithNowFileTime) {
  const LocalTime now = localTime();
  LocalTime converted;
  ASSERT_TRUE(fileTimeToLocal(nowFileTime(), converted));
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 59);
  EXPECT_LE(now.millisecond, 999);
  EXPECT_LE(now.dayOfWeek, 6);
  EXPECT_GE(now.dayOfYear, 1);
  EXPECT_LE(now.dayOfYear, 366);
  if (converted.year == now.year) {
    EXPECT_LE(std::abs(minuteOfYear(converted) - minuteOfYear(now)), 2);
  }
}

TEST(Clock, GuidsAreRandomVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Guid g;
    ASSERT_TRUE(newGuid(g));
    EXPECT_EQ(g.data3 >> 12, 4);
    EXPECT_EQ(g.data4[0] & 0xC0, 0x80);
    seen.insert(std::string(reinterpret_cast<const char*>(&g.data1), 4) +
                std::string(reinterpret_cast<const char*>(&g.data2), 2) +
                std::string(reinterpret_cast<const char*>(&g.data3), 2) +
                std::string(reinterpret_cast<const char*>(g.data4), 8));
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Clock, SecureRandomFillsEveryByte) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_TRUE(secureRandom(a, sizeof a));
  ASSERT_TRUE(secureRandom(b, sizeof b));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 64), std::string(reinterpret_cast<char*>(b), 64));
  // Every one of 64 bytes staying zero by chance is out of the question; a
  // short fill would leave the tail zero.
  int zeroTail = 0;
  for (int i = 48; i < 64; ++i) zeroTail += a[i] == 0;
  EXPECT_LT(zeroTail, 8);
  EXPECT_TRUE(secureRandom(a, 0));
}

#ifndef _WIN32
TEST(Clock, LocaleFromEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lang;
    uint32_t lcid;
  };
  const Case cases[] = {
      {"", "de_DE.UTF-8", 1031}, {"", "en_US.UTF-8", 1033}, {"", "C", 1033},     {"", "", 1033},
      {"fr_FR", "de_DE", 1036},  {"", "pt_BR.UTF-8", 1046}, {"", "pt_PT", 2070}, {"", "de_AT@euro", 3079},
      {"", "xx_YY", 1033},
  };
  const char* oldAll = std::getenv("LC_ALL");
  const char* oldMsg = std::getenv("LC_MESSAGES");
  const char* oldLang = std::getenv("LANG");
  const std::string savedAll = oldAll ? oldAll : "", savedMsg = oldMsg ? oldMsg : "",
                    savedLang = oldLang ? oldLang : "";
  unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(userDefaultLcid(), c.lcid) << c.lcAll << " / " << c.lang;
  }
  auto restore = [](const char* name, const char* old, const std::string& saved) {
    if (old)
      setenv(name, saved.c_str(), 1);
    else
      unsetenv(name);
  };
  restore("LC_ALL", oldAll, savedAll);
  restore("LC_MESSAGES", oldMsg, savedMsg);
  restore("LANG", oldLang, savedLang);
}
#endif

}  // namespace
}  // namespace brevlin::platform
