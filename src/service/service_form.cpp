#include "service/service_form.h"

#include <cstdint>

namespace brevlin {

void appendPair(std::u16string& form, std::u16string_view name, std::u16string_view value) {
  if (name.empty() || value.empty()) return;
  if (!form.empty()) form += u'&';
  form.append(name);
  form += u'=';
  form.append(value);
}

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void putUnit(std::u16string& out, uint32_t byte) { out.push_back(static_cast<char16_t>(byte & 0xFF)); }

void putCodePoint(std::u16string& out, uint32_t cp) {
  if (cp <= 0x7F) {
    putUnit(out, cp);
  } else if (cp <= 0x7FF) {
    putUnit(out, 0xC0 | (cp >> 6));
    putUnit(out, 0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    putUnit(out, 0xE0 | (cp >> 12));
    putUnit(out, 0x80 | ((cp >> 6) & 0x3F));
    putUnit(out, 0x80 | (cp & 0x3F));
  } else {
    putUnit(out, 0xF0 | (cp >> 18));
    putUnit(out, 0x80 | ((cp >> 12) & 0x3F));
    putUnit(out, 0x80 | ((cp >> 6) & 0x3F));
    putUnit(out, 0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string toUtf8Units(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\u2116') c = u'_';  // the numero sign has no place in the service's names
    if (isLowSurrogate(c)) break;
    if (isHighSurrogate(c)) {
      if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) break;
      const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
                          (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      putCodePoint(out, cp);
      ++i;
      continue;
    }
    putCodePoint(out, c);
  }
  return out;
}

std::u16string takeToken(std::u16string& text) {
  size_t start = 0;
  while (start < text.size() && text[start] == u',') ++start;
  const size_t comma = text.find(u',', start);
  std::u16string token;
  if (comma == std::u16string::npos) {
    token = text.substr(start);
    text.clear();
  } else {
    token = text.substr(start, comma - start);
    text.erase(0, comma + 1);
  }
  return token;
}

}  // namespace brevlin
