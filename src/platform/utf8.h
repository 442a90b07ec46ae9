// UTF-8, the 8-bit form of texts on POSIX systems and of free-text form
// values, here at the bottom so that the platform needs nothing above it.
// The conversions are exact and never throw; core/text.h offers them to the
// layers above.
#pragma once

#include <string>
#include <string_view>

namespace brevlin::platform {

// UTF-16 -> UTF-8. An unpaired surrogate becomes U+FFFD; the two-argument
// form returns false when that happened.
bool toUtf8(std::u16string_view text, std::string& out);
std::string toUtf8(std::u16string_view text);
// UTF-8 -> UTF-16. Invalid sequences (overlong forms, surrogates, values
// above U+10FFFF, cut-off sequences) become U+FFFD, one per bad byte.
std::u16string fromUtf8(std::string_view bytes);

}  // namespace brevlin::platform
