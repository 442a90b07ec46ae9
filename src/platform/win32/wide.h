// UTF-16 texts of the platform interface are the wide strings of the Windows
// API (wchar_t is 16 bits there).
#pragma once

#include <string>

namespace brevlin::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");

inline const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
// Null for an empty text, for API parameters where empty means "none".
inline const wchar_t* wideOrNull(const std::u16string& s) { return s.empty() ? nullptr : wide(s); }

inline std::u16string fromWide(const wchar_t* s, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(s), n);
}
inline std::u16string fromWide(const wchar_t* s) { return fromWide(s, std::char_traits<wchar_t>::length(s)); }

}  // namespace brevlin::platform::win32
