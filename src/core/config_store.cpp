#include "core/config_store.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/md5.h"
#include "core/text.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folders.h"

namespace brevlin {

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;  // the size must fit in 32 bits

bool readFile(const std::u16string& path, std::string& out) {
  platform::File file;
  if (!file.open(path, platform::Access::Read, platform::ShareRead, platform::Disposition::OpenExisting))
    return false;
  uint64_t size = 0;
  if (!file.size(size) || size > kMaxFileSize) return false;
  out.assign(size_t(size), '\0');
  size_t done = 0;
  while (done < out.size()) {
    const int64_t got = file.read(out.data() + done, out.size() - done);
    if (got <= 0) return false;  // a read error or a file that shrank
    done += size_t(got);
  }
  return true;
}

// One "key=value" line (without its line break) into the map: leading "="
// are skipped, the key runs to the next "=", the value is the rest. Lines
// without "=" are not entries and are ignored.
void parseLine(std::string_view line, ConfigStore::Map& map) {
  size_t start = line.find_first_not_of('=');
  if (start == std::string_view::npos) return;
  const size_t eq = line.find('=', start);
  if (eq == std::string_view::npos) return;
  std::u16string key = trim(platform::fromAnsi(line.data() + start, eq - start));
  if (key.empty()) return;
  std::u16string value = trimLeft(platform::fromAnsi(line.data() + eq + 1, line.size() - eq - 1));
  // A saved file comes in map order: each line goes to the end at once.
  if (map.empty() || map.rbegin()->first < key)
    map.emplace_hint(map.end(), std::move(key), std::move(value));
  else
    map[std::move(key)] = std::move(value);
}

bool hasLineBreak(const std::u16string& text) { return text.find_first_of(u"\r\n") != std::u16string::npos; }

// The code page form of a text; false when a character has none. ASCII is
// the same in every code page: most keys and values need no conversion.
bool ansiForm(const std::u16string& text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    out.assign(text.begin(), text.end());
    return true;
  }
  return platform::toAnsi(text, out) && !out.empty();
}

// Whether the entry comes back from the file as it is (see storable), with
// its key and value in the code page when it does.
bool storableForm(const std::u16string& key, const std::u16string& value, std::string& key8,
                  std::string& value8) {
  if (key.empty() || key.find(u'=') != std::u16string::npos || hasLineBreak(key)) return false;
  if (isSpace(key.front()) || isSpace(key.back())) return false;
  if (hasLineBreak(value)) return false;
  if (!value.empty() && isSpace(value.front())) return false;
  return ansiForm(key, key8) && ansiForm(value, value8);
}

// One entry's share of the check digest: key "|" value "|" in the code page.
// The pieces are converted one by one; a code page converts character by
// character, so this is the conversion of the joined text.
void addToDigest(Md5& md5, const std::string& key8, const std::string& value8) {
  md5.add(key8.data(), key8.size());
  md5.add("|", 1);
  md5.add(value8.data(), value8.size());
  md5.add("|", 1);
}

std::u16string digestText(Md5& md5) { return fromLatin1(md5HexBytes(md5.finishHex())); }

}  // namespace

bool ConfigStore::storable(const std::u16string& key, const std::u16string& value) {
  std::string key8, value8;
  return storableForm(key, value, key8, value8);
}

std::u16string storableText(std::u16string_view text) {
  std::u16string joined;
  joined.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') {
      joined += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n')) ++i;
    joined += u' ';
  }
  return trim(joined);
}

int64_t parseDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Accumulate as a negative number so that the most negative value fits;
  // out-of-range texts saturate like the C runtime's reader.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t acc = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const int d = text[i] - u'0';
    if (acc < (kMin + d) / 10) {
      overflow = true;
      continue;
    }
    acc = acc * 10 - d;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return acc;
  return acc == kMin ? std::numeric_limits<int64_t>::max() : -acc;
}

bool ConfigStore::storeFolder(std::u16string& out) const {
  std::u16string folder = folder_;
  if (folder.empty()) {
    std::u16string appData;
    if (!platform::appDataFolder(appData) || appData.empty()) return false;
    folder = platform::withTrailingSeparator(appData) + kFolderName;
  }
  if (!platform::folderExists(folder) && !platform::createPrivateFolderTree(folder)) return false;
  out = folder;
  return true;
}

void ConfigStore::restrictFolder() const {
  std::u16string folder;
  if (!storeFolder(folder)) return;
  platform::restrictToOwner(folder);
  std::vector<platform::FolderEntry> entries;
  if (!platform::listFolder(folder, entries)) return;
  const std::u16string base = platform::withTrailingSeparator(folder);
  for (const platform::FolderEntry& e : entries)
    if (!e.reparse && !e.isFolder) platform::restrictToOwner(base + e.name);
}

bool ConfigStore::filePath(const std::u16string& fileName, std::u16string& out) const {
  std::u16string folder;
  if (!storeFolder(folder)) return false;
  out = platform::withTrailingSeparator(folder) + fileName;
  return true;
}

bool ConfigStore::load(const std::u16string& fileName) {
  std::u16string path;
  std::string bytes;
  if (!filePath(fileName, path) || !readFile(path, bytes)) {
    entries_.clear();
    return false;
  }
  return loadFromBytes(bytes);
}

void ConfigStore::parseBytes(std::string_view bytes) {
  entries_.clear();
  size_t lineStart = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    parseLine(bytes.substr(lineStart, i - lineStart), entries_);
    lineStart = i + 1;
  }
  // Bytes after the last line break are not a complete line: ignored.
}

bool ConfigStore::loadFromBytes(std::string_view bytes) {
  parseBytes(bytes);
  auto cookie = entries_.find(kCheckKey);
  if (cookie == entries_.end() || cookie->second != checkDigest()) {
    entries_.clear();
    return false;
  }
  return true;
}

std::u16string ConfigStore::checkDigest() const {
  Md5 md5;
  std::u16string joined;
  std::string bytes;
  for (const auto& [key, value] : entries_) {
    if (key == kCheckKey) continue;
    joined.assign(key).append(1, u'|').append(value).append(1, u'|');
    platform::toAnsi(joined, bytes);
    md5.add(bytes.data(), bytes.size());
  }
  return digestText(md5);
}

// Where the bytes of a save or a serialize go: in order, and once the
// check digest is known, into the place kept for it.
class ConfigStore::ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool put(std::string_view bytes) = 0;
  virtual bool patch(uint64_t offset, std::string_view bytes) = 0;
};

namespace {

class StringSink : public ConfigStore::ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool put(std::string_view bytes) override {
    out_ += bytes;
    return true;
  }
  bool patch(uint64_t offset, std::string_view bytes) override {
    out_.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    return true;
  }

 private:
  std::string& out_;
};

class FileSink : public ConfigStore::ByteSink {
 public:
  explicit FileSink(platform::File& file) : file_(file) {}
  bool put(std::string_view bytes) override { return file_.write(bytes.data(), bytes.size()); }
  bool patch(uint64_t offset, std::string_view bytes) override {
    return file_.writeAt(offset, bytes.data(), bytes.size());
  }

 private:
  platform::File& file_;
};

}  // namespace

bool ConfigStore::writeTo(ByteSink& sink, std::vector<std::u16string>& leftOut) {
  // One entry that would come back different must not cost the others
  // their place in the file: it alone is left out, and the check digest
  // covers exactly what is written. The "cookie" line sits in its sorted
  // place with room for the digest, which is written into it at the end:
  // one pass over the map, and the bytes go out in pieces, so a large map
  // is never held twice.
  leftOut.clear();
  entries_.try_emplace(kCheckKey);
  constexpr size_t kPiece = 64 * 1024;
  constexpr size_t kDigestDigits = 32;
  std::string piece, key8, value8;
  piece.reserve(kPiece + 1024);
  uint64_t written = 0;
  uint64_t digestAt = 0;
  bool ok = true;  // after a refused piece the rest is only digested
  Md5 md5;
  for (const auto& [key, value] : entries_) {
    if (key == kCheckKey) {
      piece += "cookie=";
      digestAt = written + piece.size();
      piece.append(kDigestDigits, '0');
      piece += "\r\n";
    } else if (storableForm(key, value, key8, value8)) {
      addToDigest(md5, key8, value8);
      piece += key8;
      piece += '=';
      piece += value8;
      piece += "\r\n";
    } else {
      leftOut.push_back(key);
    }
    if (piece.size() >= kPiece) {
      ok = ok && sink.put(piece);
      written += piece.size();
      piece.clear();
    }
  }
  if (!piece.empty()) ok = ok && sink.put(piece);
  const std::string digest = md5HexBytes(md5.finishHex());
  entries_[kCheckKey] = fromLatin1(digest);
  return ok && sink.patch(digestAt, digest);
}

bool ConfigStore::serialize(std::string& out, std::vector<std::u16string>* skipped) {
  out.clear();
  std::vector<std::u16string> leftOut;
  StringSink sink(out);
  writeTo(sink, leftOut);
  const bool all = leftOut.empty();
  if (skipped) *skipped = std::move(leftOut);
  return all;
}

ConfigStore::SaveResult ConfigStore::save(const std::u16string& fileName) {
  SaveResult result;
  std::u16string path;
  platform::File file;
  // Write everything to a temporary file first: the previous file is
  // replaced only by a complete one.
  std::u16string temp;
  if (filePath(fileName, path)) {
    temp = path + u".tmp";
    file.open(temp, platform::Access::Write, platform::ShareNone, platform::Disposition::CreateAlways,
              platform::HintPrivate);
  }
  if (!file.isOpen()) {
    // Nothing is written; "cookie" and the entries left out are as after
    // any save.
    std::string unused;
    serialize(unused, &result.skipped);
    return result;
  }
  FileSink sink(file);
  if (!writeTo(sink, result.skipped) || !file.flush()) {
    file.close();
    platform::deleteFile(temp);
    return result;
  }
  file.close();
  if (!platform::renameFile(temp, path, true)) {
    platform::deleteFile(temp);
    return result;
  }
  result.written = true;
  return result;
}

bool ConfigStore::getText(const std::u16string& key, std::u16string& out) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  out = it->second;
  return true;
}

bool ConfigStore::getInt(const std::u16string& key, int32_t& out) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(parseDecimal(it->second))));
  return true;
}

bool ConfigStore::getUInt(const std::u16string& key, uint32_t& out) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  out = static_cast<uint32_t>(static_cast<uint64_t>(parseDecimal(it->second)));
  return true;
}

void ConfigStore::setText(const std::u16string& key, const std::u16string& value) { entries_[key] = value; }

namespace {

// The decimal text of a number into `out` (replacing it): a value that is
// written again keeps its place and needs no new text.
template <class Number>
void assignDecimal(std::u16string& out, Number value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.assign(digits, end);
}

}  // namespace

void ConfigStore::setInt(const std::u16string& key, int32_t value) { assignDecimal(entries_[key], value); }

void ConfigStore::setUInt(const std::u16string& key, uint32_t value) { assignDecimal(entries_[key], value); }

bool ConfigStore::has(const std::u16string& key) const { return entries_.count(key) != 0; }

void ConfigStore::remove(const std::u16string& key) { entries_.erase(key); }

std::u16string ConfigStore::itemKey(const std::u16string& base, int64_t index) {
  // Built in one piece: the queues make a key like this for every value.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  std::u16string key;
  key.reserve(base.size() + static_cast<size_t>(end - digits) + 2);
  key += base;
  key += u'[';
  key.append(static_cast<const char*>(digits), end);
  key += u']';
  return key;
}

namespace {

// The index of an item key whose base and "[" take its first `prefixSize`
// units: decimal digits as itemKey writes them (no leading zero, at most 18)
// and "]" at the end. False for any other key.
bool itemIndex(const std::u16string& key, size_t prefixSize, int64_t& index) {
  if (key.size() < prefixSize + 2 || key.back() != u']') return false;
  const std::u16string_view digits(key.data() + prefixSize, key.size() - prefixSize - 1);
  if (digits.size() > 18 || (digits.size() > 1 && digits[0] == u'0')) return false;
  for (char16_t c : digits)
    if (c < u'0' || c > u'9') return false;
  index = parseDecimal(digits);
  return true;
}

}  // namespace

std::vector<int64_t> ConfigStore::presentItems(const std::u16string& base, int64_t count) const {
  std::vector<int64_t> found;
  if (count <= 0) return found;
  if (static_cast<uint64_t>(count) <= entries_.size()) {
    for (int64_t i = 0; i < count; ++i)
      if (entries_.count(itemKey(base, i))) found.push_back(i);
    return found;
  }
  // A count larger than the map (a damaged or foreign counter): visit the
  // base's items instead of counting up to it, with the same result.
  const std::u16string prefix = base + u"[";
  for (auto it = entries_.lower_bound(prefix); it != entries_.end(); ++it) {
    const std::u16string& key = it->first;
    if (key.compare(0, prefix.size(), prefix) != 0) break;
    int64_t i = 0;
    if (itemIndex(key, prefix.size(), i) && i < count) found.push_back(i);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<int64_t> ConfigStore::presentItems(std::span<const char16_t* const> bases, int64_t count) const {
  std::vector<int64_t> found;
  for (const char16_t* base : bases) {
    const std::vector<int64_t> more = presentItems(base, count);
    found.insert(found.end(), more.begin(), more.end());
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

void ConfigStore::removeList(const std::u16string& base, int64_t count, int64_t from) {
  if (from < 0) from = 0;
  if (count <= from) return;
  // The items of a base lie side by side in the map: a long list goes in
  // one walk over them, without a key built or looked up per index. A short
  // one, or the end of a long one, is looked up by index.
  constexpr int64_t kWalkFrom = 64;
  const int64_t n = count - from;
  if (n < kWalkFrom || n < count / 8) {
    for (int64_t i = from; i < count; ++i) entries_.erase(itemKey(base, i));
    return;
  }
  const std::u16string prefix = base + u"[";
  for (auto it = entries_.lower_bound(prefix); it != entries_.end();) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    int64_t i = 0;
    if (itemIndex(it->first, prefix.size(), i) && i >= from && i < count)
      it = entries_.erase(it);
    else
      ++it;
  }
}

namespace {

int32_t takeCount(ConfigStore& store, const std::u16string& key) {
  int32_t n = 0;
  store.getInt(key, n);
  store.remove(key);
  return n;
}

}  // namespace

void removePersonalData(ConfigStore& store) {
  const int32_t downloads = takeCount(store, u"dgroups");
  for (const char16_t* base : {u"cname", u"hasp", u"dgname", u"dir", u"file", u"fsizeL", u"fsizeH", u"dhost",
                               u"surl", u"url", u"dkey", u"fid", u"dpause"})
    store.removeList(base, downloads);

  const int32_t groups = takeCount(store, u"groups");
  int64_t files = 0;
  store.removeList(u"group", groups);
  for (int64_t i : store.presentItems(u"gsize", groups))
    files += takeCount(store, ConfigStore::itemKey(u"gsize", i));
  for (const char16_t* base :
       {u"src", u"dst", u"sizeL", u"sizeH", u"time", u"md5", u"hname", u"ftp", u"pauseupl"})
    store.removeList(base, files);
  store.removeList(u"delayed", takeCount(store, u"delayed"));

  const int32_t accounts = takeCount(store, u"accounts");
  for (const char16_t* base : {u"auto", u"account", u"user", u"hash", u"host"})
    store.removeList(base, accounts);

  store.removeList(u"hp", takeCount(store, u"hpcount"));
  store.remove(u"ffrom");
  store.remove(u"fsubject");
}

}  // namespace brevlin
