#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace brevlin::platform {
namespace {

// Texts every ANSI code page in use can hold, and texts none can.
TEST(CodePage, RoundTripsAndReportsUnrepresentable) {
  struct Case {
    std::u16string text;
    bool representable;
  };
  const Case cases[] = {
      {u"", true},
      {u"config.ini", true},
      {u"a=b&c d\t~", true},
      {std::u16string(u"lone high \xD83D end"), false},
      {std::u16string(u"lone low \xDE00"), false},
      {std::u16string(u"reversed \xDE00\xD83D"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    std::string bytes;
    EXPECT_EQ(toAnsi(c.text, bytes), c.representable);
    EXPECT_EQ(toAnsi(c.text), bytes);
    if (c.representable) {
      EXPECT_EQ(fromAnsi(bytes), c.text);
      EXPECT_EQ(fromAnsi(bytes.data(), bytes.size()), c.text);
    } else {
      // Replaced, not dropped: the rest of the text is still there.
      EXPECT_GT(bytes.size(), 6u);
    }
  }
}

#ifndef _WIN32
// On POSIX the code page is UTF-8, byte for byte.
TEST(CodePage, PosixIsUtf8) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"\u00e4\u00f6\u00fc\u00df", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
      {u"\u4e2d", "\xE4\xB8\xAD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"x\xD83Dy"), "x\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(toAnsi(c.text), c.bytes);
  }
  EXPECT_EQ(fromAnsi(std::string("\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80")), u"\u00e4\u4e2d\U0001F600");
  // Bad bytes: one replacement each; overlong and surrogate forms are bad too.
  EXPECT_EQ(fromAnsi(std::string("a\xFF"
                                 "b")),
            u"a\uFFFDb");
  EXPECT_EQ(fromAnsi(std::string("\xC0\x80")), u"\uFFFD\uFFFD");
  EXPECT_EQ(fromAnsi(std::string("\xED\xA0\x80")), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(fromAnsi(std::string("\xE4\xB8")), u"\uFFFD\uFFFD");  // cut short
  EXPECT_EQ(fromAnsi(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}
#else
// Western characters survive the usual code pages (1252 and UTF-8 alike);
// a character from another script needs a replacement unless the code page
// is UTF-8.
TEST(CodePage, WindowsAnsiCodePage) {
  std::string bytes;
  EXPECT_TRUE(toAnsi(u"caf\u00e9", bytes));
  EXPECT_EQ(fromAnsi(bytes), u"caf\u00e9");
  // Whatever the code page: "representable" means the exact text comes back,
  // so look-alike substitutions (best fit) must count as replacements.
  for (const std::u16string text : {u"\u4e2d\u6587", u"\u0101", u"\uff02x\uff0f", u"\u2260"}) {
    const bool representable = toAnsi(text, bytes);
    EXPECT_EQ(representable, fromAnsi(bytes) == text) << toUtf8(text);
  }
}
#endif

}  // namespace
}  // namespace brevlin::platform
