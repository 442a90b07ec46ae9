// The system ANSI code page.
#include "platform/codepage.h"

#include <windows.h>

#include <climits>

namespace brevlin::platform {

namespace {

bool hasUnpairedSurrogate(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return true;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return true;
  }
  return false;
}

}  // namespace

bool toAnsi(const std::u16string& text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX / 4) return false;
  const UINT cp = GetACP();
  const wchar_t* src = reinterpret_cast<const wchar_t*>(text.data());
  const int srcLen = static_cast<int>(text.size());
  // A UTF-8 code page takes no "default character used" flag; the only texts
  // it cannot represent are those with unpaired surrogates.
  const bool utf8 = cp == CP_UTF8;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultPtr = utf8 ? nullptr : &usedDefault;
  // No best-fit look-alikes ("\u0101" as "a", a full-width quote as '"'): a
  // character without an exact form becomes the default character and counts
  // as unrepresentable.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(cp, flags, src, srcLen, nullptr, 0, nullptr, usedDefaultPtr);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  usedDefault = FALSE;
  const int written = WideCharToMultiByte(cp, flags, src, srcLen, out.data(), n, nullptr, usedDefaultPtr);
  if (written <= 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(written));
  return utf8 ? !hasUnpairedSurrogate(text) : !usedDefault;
}

std::string toAnsi(const std::u16string& text) {
  std::string out;
  toAnsi(text, out);
  return out;
}

std::u16string fromAnsi(const char* bytes, size_t n) {
  std::u16string out;
  if (n == 0 || n > INT_MAX) return out;
  const int len = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(n), nullptr, 0);
  if (len <= 0) return out;
  out.resize(static_cast<size_t>(len));
  const int written =
      MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(n), reinterpret_cast<wchar_t*>(out.data()), len);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

std::u16string fromAnsi(const std::string& bytes) { return fromAnsi(bytes.data(), bytes.size()); }

}  // namespace brevlin::platform
