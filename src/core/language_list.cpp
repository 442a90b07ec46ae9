#include "core/language_list.h"

#include <algorithm>

#include "brevlin_settings.h"
#include "core/md5.h"
#include "core/text.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folders.h"

namespace brevlin {

namespace {

// Layout after descrambling: N (uint32 LE), N entry bytes, 32 hex digits of
// the entry bytes' MD5, one zero byte.
constexpr size_t kLengthBytes = 4;
constexpr size_t kDigestBytes = 33;
constexpr size_t kDigestDigits = 32;
constexpr size_t kPieceBytes = 256;

// Wipes a buffer in a way the optimiser keeps.
void wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one 8-bit field ended by a zero byte.
bool takeField(std::string_view area, size_t& at, std::string_view& out) {
  const size_t end = area.find('\0', at);
  if (end == std::string_view::npos) return false;
  out = area.substr(at, end - at);
  at = end + 1;
  return true;
}

bool takeName(std::string_view area, size_t& at, std::u16string& out) {
  out.clear();
  while (at + 2 <= area.size()) {
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(area[at]) |
                                             static_cast<unsigned char>(area[at + 1]) << 8);
    at += 2;
    if (c == 0) return true;
    out.push_back(c);
  }
  return false;
}

bool parseSize(std::string_view text, int32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool parseEntries(std::string_view area, std::vector<LanguageEntry>& out) {
  size_t at = 0;
  while (at < area.size()) {
    LanguageEntry e;
    std::string_view file, lcid, size, digest;
    if (!takeName(area, at, e.name) || !takeField(area, at, file) || !takeField(area, at, lcid) ||
        !takeField(area, at, size) || !takeField(area, at, digest) || !parseSize(size, e.librarySize)) {
      return false;
    }
    e.libraryFile = platform::fromAnsi(file.data(), file.size());
    e.localeId = platform::fromAnsi(lcid.data(), lcid.size());
    e.libraryDigest = platform::fromAnsi(digest.data(), digest.size());
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace

std::u16string languageListName() {
  std::u16string name = fromUtf8(settings::kLangListPattern);
  auto put = [&name](std::u16string_view mark, const char* piece) {
    const std::u16string text = fromUtf8(piece);
    for (size_t at = name.find(mark); at != std::u16string::npos; at = name.find(mark, at + text.size())) {
      name.replace(at, mark.size(), text);
    }
  };
  put(u"%1", settings::kLangListPiece1);
  put(u"%2", settings::kLangListPiece2);
  std::reverse(name.begin(), name.end());
  return name;
}

void languageListKey(uint8_t key[5]) {
  const char* hex = settings::kLangListKeyHex;
  for (int i = 0; i < 5; ++i) {
    const int hi = hexValue(hex[2 * i]);
    const int lo = hi < 0 ? -1 : hexValue(hex[2 * i + 1]);
    key[i] = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>(hi << 4 | lo);
  }
}

void descrambleLanguageList(std::string& b, const uint8_t key[5]) {
  const size_t n = b.size();
  if (n == 0) return;
  for (size_t i = 0; i + 1 < n; ++i) b[i] = static_cast<char>(b[i] ^ key[(n - 1 - i) % 5]);
  for (size_t i = 1; i < n; ++i) b[i] = static_cast<char>(b[i] ^ b[i - 1]);
}

void scrambleLanguageList(std::string& b, const uint8_t key[5]) {
  const size_t n = b.size();
  for (size_t i = n; i-- > 1;) b[i] = static_cast<char>(b[i] ^ b[i - 1]);
  for (size_t i = 0; i + 1 < n; ++i) b[i] = static_cast<char>(b[i] ^ key[(n - 1 - i) % 5]);
}

bool parseLanguageList(std::string_view scrambled, const uint8_t key[5], std::vector<LanguageEntry>& out) {
  out.clear();
  if (scrambled.size() > kLanguageListMaxBytes || scrambled.size() < kLengthBytes + kDigestBytes)
    return false;
  std::string b(scrambled);
  descrambleLanguageList(b, key);
  const uint64_t n = static_cast<uint64_t>(static_cast<unsigned char>(b[0])) |
                     static_cast<uint64_t>(static_cast<unsigned char>(b[1])) << 8 |
                     static_cast<uint64_t>(static_cast<unsigned char>(b[2])) << 16 |
                     static_cast<uint64_t>(static_cast<unsigned char>(b[3])) << 24;
  bool ok = n + kLengthBytes + kDigestBytes == b.size();
  if (ok) {
    const std::string_view area = std::string_view(b).substr(kLengthBytes, n);
    const std::string_view digest = std::string_view(b).substr(kLengthBytes + n, kDigestDigits);
    std::string actual = md5HexBytes(area);
    ok = actual == digest && parseEntries(area, out) && !out.empty();
    wipe(actual);
  }
  wipe(b);
  if (!ok) out.clear();
  return ok;
}

bool verifyLanguageLibrary(const LanguageEntry& entry, const std::u16string& folder) {
  if (entry.libraryFile.empty()) return false;
  platform::File f;
  if (!f.open(platform::withTrailingSeparator(folder) + entry.libraryFile, platform::Access::Read,
              platform::ShareRead, platform::Disposition::OpenExisting)) {
    return false;
  }
  uint64_t size = 0;
  if (!f.size(size) || entry.librarySize < 0 || size != static_cast<uint64_t>(entry.librarySize))
    return false;
  Md5 md5;
  char piece[kPieceBytes];
  uint64_t total = 0;
  for (;;) {
    const int64_t got = f.read(piece, sizeof piece);
    if (got < 0) return false;
    if (got == 0) break;
    md5.add(piece, static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
  }
  // A file that grew or shrank while it was read is not the listed one.
  return total == size && fromLatin1(md5.finishHex()) == entry.libraryDigest;
}

bool readLanguageList(const std::u16string& folder, std::vector<LanguageEntry>& out) {
  out.clear();
  platform::File f;
  if (!f.open(platform::withTrailingSeparator(folder) + languageListName(), platform::Access::Read,
              platform::ShareNone, platform::Disposition::OpenExisting)) {
    return false;
  }
  uint64_t size = 0;
  if (!f.size(size) || size > kLanguageListMaxBytes) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    const int64_t got = f.read(bytes.data() + have, bytes.size() - have);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  f.close();
  uint8_t key[5];
  languageListKey(key);
  bool ok = have == bytes.size() && parseLanguageList(bytes, key, out);
  wipe(bytes);
  for (size_t i = 0; ok && i < out.size(); ++i) ok = verifyLanguageLibrary(out[i], folder);
  if (!ok) out.clear();
  return ok;
}

int defaultLanguageIndex(const std::vector<LanguageEntry>& languages, uint32_t lcid) {
  const std::u16string wanted = decimalU(lcid);
  for (size_t i = 0; i < languages.size(); ++i)
    if (languages[i].localeId == wanted) return static_cast<int>(i);
  return -1;
}

int languageToLoad(const std::vector<LanguageEntry>& languages, int64_t stored) {
  if (languages.empty()) return -1;
  if (stored < 0 || static_cast<uint64_t>(stored) >= languages.size()) return 0;
  return static_cast<int>(stored);
}

std::u16string languageNames(const std::vector<LanguageEntry>& languages) {
  std::u16string names;
  for (size_t i = 0; i < languages.size(); ++i) {
    if (i) names += u',';
    names += languages[i].name;
  }
  return names;
}

}  // namespace brevlin
