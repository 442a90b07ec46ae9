#include "core/routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "core/text.h"

namespace brevlin {
namespace {

TEST(Routines, SizeTextBoundaries) {
  struct Case {
    uint64_t bytes;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, u"0 b"},
      {99, u"99 b"},
      {100, u"0.10 Kb"},
      {1048575, u"1024.00 Kb"},
      {1048576, u"1.00 Mb"},
      {1073741823, u"1024.00 Mb"},
      {1073741824, u"1.00 Gb"},
      {5368709120ull, u"5.00 Gb"},
      {UINT64_MAX, u"17179869184.00 Gb"},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

TEST(Routines, EscapeFormValueTouchesOnlyAmpersandAndPlus) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {
      {u"a+b&c", u"a%2Bb%26c"},
      {u"x = y %26 \u00e9\u4e2d", u"x = y %26 \u00e9\u4e2d"},
      {u"&&++", u"%26%26%2B%2B"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeFormValue(c.in), c.out) << toUtf8(c.in);
}

TEST(Routines, TimeTokenIsHexFieldsInItsOrder) {
  platform::LocalTime t;
  t.hour = 13;
  t.minute = 5;
  t.second = 59;
  t.millisecond = 999;
  t.day = 31;
  t.dayOfWeek = 6;
  t.year = 2026;
  t.month = 12;
  // d | 5 | 3b | 3e7 | 1f | 6 | 7ea | c
  EXPECT_EQ(timeToken(t), u"d53b3e71f67eac");
}

TEST(Routines, NewGuidHexIsFreshLowercaseHex) {
  std::u16string a, b;
  ASSERT_TRUE(newGuidHex(a));
  ASSERT_TRUE(newGuidHex(b));
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 32u);
  for (char16_t c : a) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
}

TEST(Routines, RandomInRangeFollowsItsFormula) {
  platform::LocalTime t;
  t.hour = 10;
  t.minute = 20;
  t.second = 30;
  t.millisecond = 400;
  t.day = 5;
  t.dayOfWeek = 3;
  EXPECT_EQ(timeSeed(t), 10u * 20 + 30 * 400 + 5 * 3);

  seedRandom(timeSeed(t));
  std::set<int> seen;
  for (int i = 0; i < 5000; ++i) {
    const int v = randomInRange(0, 15);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 15);
    seen.insert(v);
  }
  // trunc(15 * r / 32767) reaches 15 only for r = 32767: every other value
  // turns up, the top one (almost) never.
  EXPECT_EQ(seen.size(), 15u);
  EXPECT_EQ(*seen.rbegin(), 14);
  // The same seed gives the same sequence.
  seedRandom(7);
  const int first = nextRandom();
  seedRandom(7);
  EXPECT_EQ(nextRandom(), first);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(randomInRange(4, 4), 4);
}

TEST(Routines, DateTimeTextHasDateAndTimeWithoutSeconds) {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 14;
  t.dayOfWeek = 6;
  t.dayOfYear = 73;
  t.hour = 15;
  t.minute = 47;
  t.second = 53;
  const std::u16string text = dateTimeText(t);
  const std::string s = toUtf8(text);
  EXPECT_NE(s.find(' '), std::string::npos) << s;
  EXPECT_NE(s.find("47"), std::string::npos) << s;  // the minute
  EXPECT_EQ(s.find("53"), std::string::npos) << s;  // no seconds
  EXPECT_NE(s.find("14"), std::string::npos) << s;  // the day
}

}  // namespace
}  // namespace brevlin
