#include "core/config_store.h"

#include <algorithm>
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
  if (!file.open(path, platform::Access::Read, platform::ShareRead,
                 platform::Disposition::OpenExisting))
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
  map[std::move(key)] = std::move(value);
}

bool hasLineBreak(const std::u16string& text) {
  return text.find_first_of(u"\r\n") != std::u16string::npos;
}

// The code page form of a text; false when a character has none.
bool ansiForm(const std::u16string& text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  return platform::toAnsi(text, out) && !out.empty();
}

}  // namespace

bool ConfigStore::storable(const std::u16string& key, const std::u16string& value) {
  if (key.empty() || key.find(u'=') != std::u16string::npos || hasLineBreak(key)) return false;
  if (isSpace(key.front()) || isSpace(key.back())) return false;
  if (hasLineBreak(value)) return false;
  if (!value.empty() && isSpace(value.front())) return false;
  std::string bytes;
  return ansiForm(key, bytes) && ansiForm(value, bytes);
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
  if (!platform::folderExists(folder) && !platform::createFolderTree(folder)) return false;
  out = folder;
  return true;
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

namespace {

// The check digest over the entries but "cookie", without those whose keys
// are in `leftOut` (sorted in map order).
std::u16string digestOver(const ConfigStore::Map& entries, const std::vector<std::u16string>& leftOut) {
  Md5 md5;
  for (const auto& [key, value] : entries) {
    if (key == ConfigStore::kCheckKey || std::binary_search(leftOut.begin(), leftOut.end(), key)) continue;
    const std::string piece = platform::toAnsi(key + u"|" + value + u"|");
    md5.add(piece.data(), piece.size());
  }
  return fromLatin1(md5HexBytes(md5.finishHex()));
}

}  // namespace

std::u16string ConfigStore::checkDigest() const { return digestOver(entries_, {}); }

bool ConfigStore::serialize(std::string& out, std::vector<std::u16string>* skipped) {
  // One entry that would come back different must not cost the others
  // their place in the file: it alone is left out, and the check digest
  // covers exactly what is written.
  std::vector<std::u16string> leftOut;
  for (const auto& [key, value] : entries_)
    if (key != kCheckKey && !storable(key, value)) leftOut.push_back(key);
  entries_[kCheckKey] = digestOver(entries_, leftOut);
  out.clear();
  std::string bytes;
  for (const auto& [key, value] : entries_) {
    if (std::binary_search(leftOut.begin(), leftOut.end(), key)) continue;
    ansiForm(key, bytes);
    out += bytes;
    out += '=';
    ansiForm(value, bytes);
    out += bytes;
    out += "\r\n";
  }
  const bool all = leftOut.empty();
  if (skipped) *skipped = std::move(leftOut);
  return all;
}

ConfigStore::SaveResult ConfigStore::save(const std::u16string& fileName) {
  SaveResult result;
  std::string bytes;
  serialize(bytes, &result.skipped);
  std::u16string path;
  if (!filePath(fileName, path)) return result;

  // Write everything to a temporary file first: the previous file is
  // replaced only by a complete one.
  const std::u16string temp = path + u".tmp";
  {
    platform::File file;
    if (!file.open(temp, platform::Access::Write, platform::ShareNone,
                   platform::Disposition::CreateAlways))
      return result;
    if (!file.write(bytes.data(), bytes.size()) || !file.flush()) {
      file.close();
      platform::deleteFile(temp);
      return result;
    }
  }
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

void ConfigStore::setText(const std::u16string& key, const std::u16string& value) {
  entries_[key] = value;
}

void ConfigStore::setInt(const std::u16string& key, int32_t value) { entries_[key] = decimal(value); }

void ConfigStore::setUInt(const std::u16string& key, uint32_t value) {
  entries_[key] = decimalU(value);
}

bool ConfigStore::has(const std::u16string& key) const { return entries_.count(key) != 0; }

void ConfigStore::remove(const std::u16string& key) { entries_.erase(key); }

std::u16string ConfigStore::itemKey(const std::u16string& base, int64_t index) {
  return base + u"[" + decimal(index) + u"]";
}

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
    if (key.size() < prefix.size() + 2 || key.back() != u']') continue;
    const std::u16string_view index(key.data() + prefix.size(), key.size() - prefix.size() - 1);
    bool digits = index.size() <= 18 && (index.size() == 1 || index[0] != u'0');
    for (char16_t c : index) digits = digits && c >= u'0' && c <= u'9';
    if (!digits) continue;
    const int64_t i = parseDecimal(index);
    if (i < count) found.push_back(i);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void ConfigStore::removeList(const std::u16string& base, int64_t count) {
  for (int64_t i : presentItems(base, count)) entries_.erase(itemKey(base, i));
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
  for (const char16_t* base : {u"cname", u"hasp", u"dgname", u"dir", u"file", u"fsizeL", u"fsizeH",
                               u"dhost", u"surl", u"url", u"dkey", u"fid", u"dpause"})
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
