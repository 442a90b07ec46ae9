// The pieces of a service request: the form of name=value pairs, the
// encoding of free text, and the reading of "OK,..."/"NO,..." answers.
#pragma once

#include <string>

namespace brevlin {

// Appends "name=value" to the form, with "&" before it when the form is not
// empty. Nothing happens when name or value is empty. The value goes in as
// it is: links and codes are sent raw.
void appendPair(std::u16string& form, std::u16string_view name, std::u16string_view value);

// Free text for a form value: the UTF-8 bytes of the text, one UTF-16 unit of
// the same value (0-255) per byte, so that the 8-bit form carries UTF-8.
// U+2116 becomes "_" first. A surrogate that is not part of a pair ends the
// conversion; what was converted up to there is the result.
std::u16string toUtf8Units(std::u16string_view text);

// Removes the first comma-separated token from text and returns it: leading
// commas are skipped, the token ends at the next comma or at the end, and
// text keeps what follows that comma.
std::u16string takeToken(std::u16string& text);

}  // namespace brevlin
