/*
 * UTF-16 text helpers: UTF-8 conversion handed to the platform layer, Latin-1 conversion, decimal
 * numbers, white-space trimming, ASCII case folding and comma-list splitting. The functions keep
 * no state; trim and splitList build on trimLeft, trimRight and isSpace, and startsWithNoCase
 * builds on asciiLower.
 */
#include "core/text.h"

#include "platform/utf8.h"

namespace brevlin {

// The conversions live with the platform, which needs them itself.
std::string toUtf8(std::u16string_view text) { return platform::toUtf8(text); }
std::u16string fromUtf8(std::string_view bytes) { return platform::fromUtf8(bytes); }

std::u16string fromLatin1(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  // The unsigned char cast maps bytes 0x80 to 0xFF to code units 128 to 255 instead of
  // sign-extending them.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

std::string toLatin1(std::u16string_view text) {
  std::string out(text.size(), '\0');
  // One byte per code unit, so a surrogate pair becomes two '?' bytes.
  for (size_t i = 0; i < text.size(); ++i) out[i] = text[i] < 256 ? static_cast<char>(text[i]) : '?';
  return out;
}

std::u16string decimal(int64_t v) { return fromLatin1(std::to_string(v)); }
std::u16string decimalU(uint64_t v) { return fromLatin1(std::to_string(v)); }

bool isSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string trimLeft(std::u16string_view text) {
  size_t b = 0;
  while (b < text.size() && isSpace(text[b])) ++b;
  return std::u16string(text.substr(b));
}

std::u16string trimRight(std::u16string_view text) {
  size_t e = text.size();
  while (e > 0 && isSpace(text[e - 1])) --e;
  return std::u16string(text.substr(0, e));
}

std::u16string trim(std::u16string_view text) { return trimLeft(trimRight(text)); }

std::vector<std::u16string> splitList(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  size_t at = 0;
  // The test is <= rather than <, so a text ending in a comma, or an empty text, still gives one
  // last empty piece, which is dropped. For "a, b,,c" the pieces are "a", "b", "" and "c", and the
  // loop stops when `at` reaches 8.
  while (at <= text.size()) {
    size_t end = text.find(u',', at);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string piece = trim(text.substr(at, end - at));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    at = end + 1;
  }
  return pieces;
}

std::u16string asciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

std::u16string asciiUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  // A text shorter than the prefix is false at once; otherwise only the text's first prefix.size()
  // units are folded and compared.
  if (text.size() < prefix.size()) return false;
  return asciiLower(text.substr(0, prefix.size())) == asciiLower(prefix);
}

}  // namespace brevlin
