// The 8-bit code page of files, wire texts and the registry. On Windows this
// is the system ANSI code page; on POSIX it is UTF-8.
#pragma once

#include <string>

namespace brevlin::platform {

// Converts to the 8-bit code page. Returns false when a character has no
// representation (Windows: a replacement character was needed; POSIX: an
// unpaired surrogate). `out` holds the converted text with replacements
// either way.
bool toAnsi(const std::u16string& text, std::string& out);
std::string toAnsi(const std::u16string& text);
std::u16string fromAnsi(const std::string& bytes);
std::u16string fromAnsi(const char* bytes, size_t n);

}  // namespace brevlin::platform
