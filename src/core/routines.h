// Small shared routines: request digests, form escaping, the text forms of
// sizes, dates and times, random tokens, links and the clipboard.
#pragma once

#include <cstdint>
#include <string>

#include "core/md5.h"
#include "platform/clipboard.h"
#include "platform/clock.h"

namespace brevlin {

// md5Hex of the text with the request salt appended.
std::u16string saltedDigest(const std::u16string& text);

// "&" -> "%26", then "+" -> "%2B"; nothing else changes.
std::u16string escapeFormValue(const std::u16string& text);

// "42 b", "0.10 Kb", "1.00 Mb", "2.50 Gb".
std::u16string sizeText(uint64_t bytes);

// The user's short date, one space, the time without seconds.
std::u16string dateTimeText(const platform::LocalTime& time);
// The same for a file time (100 ns units since 1601 UTC), converted to local
// time first; empty when the conversion fails.
std::u16string fileTimeText(uint64_t fileTime);

// A new GUID as 32 lowercase hexadecimal digits; false when none can be made.
bool newGuidHex(std::u16string& out);

// Hour, minute, second, millisecond, day, day of week, year and month of the
// local time, each in lowercase hexadecimal, joined without separators.
std::u16string timeToken();
std::u16string timeToken(const platform::LocalTime& time);

// Opens the link in the default browser; an empty link does nothing.
void openInBrowser(const std::u16string& link);

// The text on the clipboard; the platform reads it.
using platform::clipboardText;

// The pseudo-random generator of stored-value scrambling: values 0..32767.
void seedRandom(uint32_t seed);
int nextRandom();
// The seed rule: hour * minute + second * millisecond + day * day of week.
uint32_t timeSeed(const platform::LocalTime& time);
// trunc((b - a) * r / 32767 + a) for the generator's next value r, clamped to a..b.
int randomInRange(int a, int b);

}  // namespace brevlin
