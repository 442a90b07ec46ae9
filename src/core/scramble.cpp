#include "core/scramble.h"

#include <algorithm>
#include <cstdint>

#include "brevlin_settings.h"
#include "core/routines.h"
#include "core/text.h"
#include "platform/clock.h"

namespace brevlin {

namespace {

constexpr char16_t kHex[] = u"0123456789abcdef";

// "0".."9" -> 0..9, "a".."f" -> 10..15, anything else 0.
int digitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 0;
}

// For c from 1 to 17, every alphabet[c] becomes alphabet[c - 1]. Done one
// letter at a time on purpose: characters outside the alphabet (in damaged
// stored values) then come out exactly as the original reader made them.
void substitute(std::u16string& text, const std::u16string& alphabet) {
  for (size_t t = 1; t < alphabet.size(); ++t)
    std::replace(text.begin(), text.end(), alphabet[t], alphabet[t - 1]);
}

void substituteBack(std::u16string& text, const std::u16string& alphabet) {
  std::u16string reversed(alphabet.rbegin(), alphabet.rend());
  substitute(text, reversed);
}

// Leading decimal digits, as far as they go (at most a few: the caller
// found the separator at position 1 or 2).
int leadingNumber(const std::u16string& text, size_t end) {
  int n = 0;
  for (size_t i = 0; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) n = n * 10 + (text[i] - u'0');
  return n;
}

// Common front of all three readers: take the selector from the last two
// characters, undo the substitution, reverse, and split at the first "a",
// which must sit at position 1 or 2. `prefix` gets the number before it.
bool unwrap(std::u16string body, int& prefix, std::u16string& rest) {
  if (body.size() < 4) return false;
  const int selector = digitValue(body[body.size() - 2]) * 16 + digitValue(body[body.size() - 1]);
  body.resize(body.size() - 2);
  substituteBack(body, scrambleAlphabet(selector));
  std::reverse(body.begin(), body.end());
  const size_t a = body.find(u'a');
  if (a != 1 && a != 2) return false;
  prefix = leadingNumber(body, a);
  rest = body.substr(a + 1);
  return true;
}

// XOR of the first n digits with the next n digits.
void unmask(std::u16string& digits, size_t n) {
  for (size_t j = 0; j < n; ++j) digits[j] = kHex[digitValue(digits[j]) ^ digitValue(digits[j + n])];
}

bool readCurrentForm(const std::u16string& body, std::u16string& out) {
  int m = 0;
  std::u16string digits;
  if (!unwrap(body, m, digits)) return false;
  if (m <= 0 || m % 4 != 0 || digits.size() < size_t(2 * m)) return false;
  unmask(digits, size_t(m));
  std::u16string text;
  for (int i = 0; i < m; i += 4) {
    const int unit = (digitValue(digits[i]) << 12) | (digitValue(digits[i + 1]) << 8) |
                     (digitValue(digits[i + 2]) << 4) | digitValue(digits[i + 3]);
    text += char16_t(unit);
  }
  out = text;
  return true;
}

std::u16string bytePairs(const std::u16string& digits, size_t n) {
  std::u16string text;
  for (size_t i = 0; i + 1 < n; i += 2)
    text += char16_t((digitValue(digits[i]) << 4) | digitValue(digits[i + 1]));
  return text;
}

bool readHForm(const std::u16string& body, std::u16string& out) {
  int c = 0;
  std::u16string digits;
  if (!unwrap(body, c, digits)) return false;
  if (c <= 0 || digits.size() < size_t(4 * c)) return false;
  unmask(digits, size_t(2 * c));
  out = bytePairs(digits, size_t(2 * c));
  return true;
}

bool readOldestForm(const std::u16string& body, std::u16string& out) {
  int c = 0;
  std::u16string digits;
  if (!unwrap(body, c, digits)) return false;
  if (c < 1) return false;
  const size_t n = std::min(digits.size(), size_t(2 * c));
  if (n == 0 || n % 2 != 0) return false;
  out = bytePairs(digits, n);
  return true;
}

// The generator is seeded from the local time as the stored values have
// always been made; the system's random source is mixed in because the time
// rule alone repeats (the same millisecond, or second 0 of any minute gives
// the same seed) and two scrambles of one text must differ.
void seedForScramble() {
  uint32_t seed = timeSeed(platform::localTime());
  uint32_t extra = 0;
  if (platform::secureRandom(&extra, sizeof extra)) seed ^= extra;
  seedRandom(seed);
}

}  // namespace

std::u16string scrambleAlphabet(int selector) {
  std::u16string key = fromLatin1(settings::kScrambleKey);
  int i = (selector / 16) & 15, k = selector & 15;
  int p = i + 1;
  const int q = k + 1;
  for (int round = 0; round < 4; ++round, ++p) {
    for (int step = 0; step < 16; ++step) {
      if (i != k) std::swap(key[size_t(i)], key[size_t(k)]);
      i = (i + q) % 16;
      k = (k + p) % 16;
    }
  }
  return u"x" + key + u"x";
}

std::u16string scramble(const std::u16string& text) {
  if (text.empty()) return {};
  seedForScramble();

  std::u16string digits;
  for (char16_t unit : text) {
    digits += kHex[(unit >> 12) & 15];
    digits += kHex[(unit >> 8) & 15];
    digits += kHex[(unit >> 4) & 15];
    digits += kHex[unit & 15];
  }
  const size_t m = digits.size();
  const size_t padding = 2 * m < 96 ? 96 - m : m;
  for (size_t i = 0; i < padding; ++i) digits += kHex[randomInRange(0, 15)];
  unmask(digits, m);  // masking and unmasking are the same XOR

  std::u16string out = decimalU(m) + u"a" + digits;
  std::reverse(out.begin(), out.end());
  const int selector = randomInRange(0, 255);
  substitute(out, scrambleAlphabet(selector));
  out += kHex[selector >> 4];
  out += kHex[selector & 15];
  return u"w" + out;
}

bool unscramble(const std::u16string& text, std::u16string& out) {
  bool ok = false;
  std::u16string result;
  if (!text.empty()) {
    if (text[0] == u'w')
      ok = readCurrentForm(text.substr(1), result);
    else if (text[0] == u'h')
      ok = readHForm(text.substr(1), result);
    else
      ok = readOldestForm(text, result);
  }
  out = ok ? result : text;
  return ok;
}

}  // namespace brevlin
