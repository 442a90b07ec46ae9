// The built language libraries as bytes, for the tests that read their
// resources directly: where they are, little-endian fields, access keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folders.h"
#include "support/test_support.h"

namespace brevlin::langtest {

inline const char16_t* const kLibraries[] = {u"brevlin_en.dll", u"brevlin_de.dll"};

// A file beside the test program (the libraries are built there).
inline std::u16string binFile(const std::u16string& name) {
  std::u16string folder;
  EXPECT_TRUE(platform::programFolder(folder));
  return platform::withTrailingSeparator(folder) + name;
}

inline std::string library(const char16_t* name) { return test::readBytes(binFile(name)); }

inline unsigned u16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

inline int32_t i32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<int32_t>(v);
}

// The access key of a label ("&x"; "&&" is a plain ampersand) in upper case,
// 0 without one.
inline char16_t accessKey(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    char16_t c = text[i + 1];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c == u'\u00f6') c = u'\u00d6';
    if (c == u'\u00fc') c = u'\u00dc';
    if (c == u'\u00e4') c = u'\u00c4';
    return c;
  }
  return 0;
}

}  // namespace brevlin::langtest
