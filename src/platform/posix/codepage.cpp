// On POSIX the 8-bit code page is UTF-8.
#include "platform/codepage.h"

#include "platform/utf8.h"

namespace brevlin::platform {

bool toAnsi(const std::u16string& text, std::string& out) { return toUtf8(text, out); }

std::string toAnsi(const std::u16string& text) { return toUtf8(text); }

std::u16string fromAnsi(const char* bytes, size_t n) { return fromUtf8(std::string_view(bytes, n)); }

std::u16string fromAnsi(const std::string& bytes) { return fromUtf8(bytes); }

}  // namespace brevlin::platform
