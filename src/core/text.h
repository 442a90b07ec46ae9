// UTF-16 is the text of the programs; UTF-8 and 8-bit code pages appear only
// at the edges. These conversions are exact and never throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevlin {

// UTF-16 -> UTF-8. An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
// UTF-8 -> UTF-16. Invalid sequences become U+FFFD, one per bad byte.
std::u16string fromUtf8(std::string_view bytes);
// Bytes 0-255 -> the same code units (Latin-1), for ASCII literals and wire texts.
std::u16string fromLatin1(std::string_view bytes);
// Code units below 256 -> bytes; others become '?'.
std::string toLatin1(std::u16string_view text);

// Decimal and hexadecimal texts.
std::u16string decimal(int64_t v);
std::u16string decimalU(uint64_t v);

// White space as the trimming rules of the stored files see it:
// space, tab, CR, LF, vertical tab and form feed.
bool isSpace(char16_t c);
std::u16string trim(std::u16string_view text);
std::u16string trimLeft(std::u16string_view text);
std::u16string trimRight(std::u16string_view text);

// ASCII-only case folding, as the link tests and the answer words use it.
std::u16string asciiLower(std::u16string_view text);
std::u16string asciiUpper(std::u16string_view text);
bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix);

// A comma-separated list of a string resource or a setting ("a, b,,c" ->
// a, b, c): each piece trimmed, empty pieces left out.
std::vector<std::u16string> splitList(std::u16string_view text);

}  // namespace brevlin
