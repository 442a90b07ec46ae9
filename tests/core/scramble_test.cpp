#include "core/scramble.h"

#include <gtest/gtest.h>

#include <string>

#include "brevlin_settings.h"
#include "core/text.h"

namespace brevlin {
namespace {

// The fixtures below were made by hand (an independent script following the
// algorithm) with this build's default scrambling key.
bool defaultKey() { return std::string(settings::kScrambleKey) == "5c0e93a7b1f48d26"; }

bool allHex(const std::u16string& s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

TEST(Scramble, AlphabetPermutesTheKey) {
  if (!defaultKey()) GTEST_SKIP() << "fixtures need the default key";
  EXPECT_EQ(scrambleAlphabet(0), u"xa3e7fc19620b58d4x");
  EXPECT_EQ(scrambleAlphabet(0x3c), u"x3672df501cab48e9x");
  EXPECT_EQ(scrambleAlphabet(255), u"xbdf68c2e530791a4x");
}

// Lengths of the written form, and which ones read back.
TEST(Scramble, LengthsAndRoundTrip) {
  struct Case {
    std::u16string text;
    size_t length;
    bool readsBack;
  };
  const Case cases[] = {
      {u"a", 101, true},  // one-digit prefix
      {u"abc", 102, true},
      {u"ABCDEFGHIJKL", 102, true},               // 12: exactly 96 digits
      {u"ABCDEFGHIJKLM", 1 + 3 + 104 + 2, true},  // 13: 2m digits
      {std::u16string(24, u'z'), 1 + 3 + 192 + 2, true},
      {std::u16string(25, u'z'), 207, false},    // prefix 100: three digits
      {u"\u00e9\u4e2d\xd83d\xde00", 102, true},  // any code units survive
  };
  for (const auto& c : cases) {
    const std::u16string s = scramble(c.text);
    ASSERT_EQ(s.size(), c.length) << toUtf8(c.text);
    EXPECT_EQ(s[0], u'w');
    EXPECT_TRUE(allHex(s.substr(1))) << toUtf8(s);
    std::u16string back;
    EXPECT_EQ(unscramble(s, back), c.readsBack) << toUtf8(c.text);
    EXPECT_EQ(back, c.readsBack ? c.text : s);
  }
  EXPECT_EQ(scramble(u""), u"");
}

TEST(Scramble, TwoScramblesDifferButBothReadBack) {
  const std::u16string code = u"PREMIUM-1234";
  const std::u16string a = scramble(code), b = scramble(code);
  EXPECT_NE(a, b);
  std::u16string ra, rb;
  ASSERT_TRUE(unscramble(a, ra));
  ASSERT_TRUE(unscramble(b, rb));
  EXPECT_EQ(ra, code);
  EXPECT_EQ(rb, code);
}

TEST(Scramble, ReadsEveryStoredForm) {
  if (!defaultKey()) GTEST_SKIP() << "fixtures need the default key";
  struct Case {
    const char16_t* stored;
    const char16_t* text;
  };
  const Case cases[] = {
      // Current form, written with the selector 0x7b and fixed padding.
      {u"w07b8e652a9cd134f07b8e652a9cd134f07b8e652a9cd134f07b8e652a9cd134f07b8e652a9cd134f07b8e652"
       u"fdb867527f7b",
       u"K\u00e9"},
      // "h" form: 8-bit characters, masked by the following digits.
      {u"hd821ace463fb97056edddebcc755060fc43c", u"PREM-42x"},
      {u"hbd5c036721f1", u"Zz"},
      // Oldest form: 8-bit characters, no mask, optional trailing digits.
      {u"66bb2de4fa7aba4a5fa5", u"code7"},
      {u"69cd4600", u"Ab"},
      {u"d757c444", u"AB"},  // fewer digits than the length says: kept as they are
  };
  for (const auto& c : cases) {
    std::u16string out;
    EXPECT_TRUE(unscramble(c.stored, out)) << toUtf8(c.stored);
    EXPECT_EQ(out, c.text) << toUtf8(c.stored);
  }
}

TEST(Scramble, RejectsDamagedFormsAndLeavesThemAsTheyAre) {
  if (!defaultKey()) GTEST_SKIP() << "fixtures need the default key";
  const std::u16string cases[] = {
      u"",
      u"w",
      u"wab1",  // three characters after "w"
      u"h",
      u"abc",                                   // the oldest form needs four
      u"w" + std::u16string(99, u'0') + u"00",  // no "a" at position 1 or 2
      scramble(std::u16string(25, u'q')),       // a three-digit length prefix
      u"w999999999999dc21",                     // length 6: not a multiple of 4
      u"w999999999999d821",                     // length 0
      u"w999999999999999de21",                  // length 8 but only 15 digits
      u"h55555555555c444",                      // 3 characters need 12 digits
      u"757c444",                               // oldest form with an odd digit count
  };
  for (const auto& c : cases) {
    std::u16string out = u"sentinel";
    EXPECT_FALSE(unscramble(c, out)) << toUtf8(c);
    EXPECT_EQ(out, c);
  }
}

}  // namespace
}  // namespace brevlin
