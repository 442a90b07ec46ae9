// The form pieces of service requests: pairs, free-text units and answer tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "service/service_form.h"

namespace brevlin {
namespace {

TEST(ServiceFormTest, AppendPairLeavesOutEmptyPairsAndJoinsWithAmpersand) {
  struct Case {
    std::u16string form, name, value, expected;
  };
  const Case cases[] = {
      {u"", u"login", u"L", u"login=L"},
      {u"login=L", u"pass", u"P", u"login=L&pass=P"},
      {u"login=L", u"pin", u"", u"login=L"},
      {u"login=L", u"", u"v", u"login=L"},
      {u"", u"pin", u"", u""},
      // Values go in raw: a link keeps its "&" and "=".
      {u"a=1", u"link", u"http://h/f?x=1&s=0", u"a=1&link=http://h/f?x=1&s=0"},
  };
  for (const Case& c : cases) {
    std::u16string form = c.form;
    appendPair(form, c.name, c.value);
    EXPECT_EQ(form, c.expected) << toUtf8(c.form) << " + " << toUtf8(c.name) << "=" << toUtf8(c.value);
  }
}

std::u16string units(std::initializer_list<unsigned> values) {
  std::u16string out;
  for (unsigned v : values) out.push_back(static_cast<char16_t>(v));
  return out;
}

TEST(ServiceFormTest, Utf8UnitsCoverEveryLengthAndEndAtBrokenSurrogates) {
  struct Case {
    const char* what;
    std::u16string text, expected;
  };
  const Case cases[] = {
      {"empty", u"", u""},
      {"ASCII up to 0x7F", units({0x41, 0x00, 0x7F}), units({0x41, 0x00, 0x7F})},
      {"0x80 takes two bytes", units({0x80}), units({0xC2, 0x80})},
      {"e acute", u"\u00E9", units({0xC3, 0xA9})},
      {"0x7FF, the last of two bytes", units({0x7FF}), units({0xDF, 0xBF})},
      {"0x800, the first of three", units({0x800}), units({0xE0, 0xA0, 0x80})},
      {"euro sign", u"\u20AC", units({0xE2, 0x82, 0xAC})},
      {"0xFFFF", units({0xFFFF}), units({0xEF, 0xBF, 0xBF})},
      {"numero sign becomes an underscore", u"No\u2116 5", u"No_ 5"},
      {"pair to U+10000", units({0xD800, 0xDC00}), units({0xF0, 0x90, 0x80, 0x80})},
      {"pair to U+1F600", units({0xD83D, 0xDE00}), units({0xF0, 0x9F, 0x98, 0x80})},
      {"pair to U+10FFFF", units({0xDBFF, 0xDFFF}), units({0xF4, 0x8F, 0xBF, 0xBF})},
      {"lone low surrogate ends it", units({0x61, 0xDC00, 0x62}), u"a"},
      {"low surrogate first", units({0xDFFF, 0x62}), u""},
      {"high surrogate last", units({0x61, 0x62, 0xD800}), u"ab"},
      {"high surrogate before a letter", units({0x61, 0xD83D, 0x62}), u"a"},
      {"two high surrogates", units({0x61, 0xD83D, 0xD83D, 0xDE00}), u"a"},
      {"text after a good pair goes on", units({0xD83D, 0xDE00, 0x21}),
       units({0xF0, 0x9F, 0x98, 0x80, 0x21})},
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf8Units(c.text), c.expected) << c.what;
}

TEST(ServiceFormTest, Utf8UnitsAreTheUtf8BytesOfTheText) {
  // Every unit is a byte value, and the bytes read back as the text.
  const std::u16string text =
      u"Gr\u00FC\u00DFe \u041F\u0440\u0438\u0432\u0435\u0442 \u65E5\u672C \U0001F4C1 & + = %";
  const std::u16string out = toUtf8Units(text);
  std::string bytes;
  for (char16_t u : out) {
    ASSERT_LE(u, 0xFF);
    bytes.push_back(static_cast<char>(u));
  }
  EXPECT_EQ(bytes, toUtf8(text));
}

TEST(ServiceFormTest, TakeTokenSplitsAtCommasAndSkipsLeadingOnes) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> tokens;  // taken one after another until the text is empty
  };
  const Case cases[] = {
      {u"OK,name,URL", {u"OK", u"name", u"URL"}},
      {u",,NO,limit", {u"NO", u"limit"}},
      {u"OK", {u"OK"}},
      {u"a,,b", {u"a", u"b"}},
      {u" ok , x", {u" ok ", u" x"}},
      {u"a,b,", {u"a", u"b"}},
      {u"a, ,b", {u"a", u" ", u"b"}},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    std::vector<std::u16string> got;
    while (!text.empty()) got.push_back(takeToken(text));
    EXPECT_EQ(got, c.tokens) << toUtf8(c.text);
  }
  // The text keeps what follows the token's comma, and an empty text gives an empty token.
  std::u16string text = u",,first,second,third";
  EXPECT_EQ(takeToken(text), u"first");
  EXPECT_EQ(text, u"second,third");
  std::u16string empty;
  EXPECT_EQ(takeToken(empty), u"");
  std::u16string commas = u",,,";
  EXPECT_EQ(takeToken(commas), u"");
  EXPECT_EQ(commas, u"");
}

}  // namespace
}  // namespace brevlin
