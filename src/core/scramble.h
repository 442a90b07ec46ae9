// The reversible scrambling of values kept in the configuration file (premium
// codes). The alphabet comes from the build's scrambling key.
#pragma once

#include <string>

namespace brevlin {

// Scrambles a text into the "w" form: "w", the substituted digits, two
// selector digits. An empty text stays empty. Texts of more than 24
// characters produce a form that unscramble rejects.
std::u16string scramble(const std::u16string& text);

// Reads the "w" form, the older "h" form and the oldest form. On failure
// `out` receives the text unchanged and the result is false.
bool unscramble(const std::u16string& text, std::u16string& out);

// The 18-character substitution alphabet for a selector 0..255:
// "x", the permuted key, "x".
std::u16string scrambleAlphabet(int selector);

}  // namespace brevlin
