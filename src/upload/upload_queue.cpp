// The upload queue in the configuration store: "groups" with group[i] and
// gsize[i], the file keys under one running index across the groups, and
// the delayed paths.
#include <vector>

#include "core/config_store.h"
#include "upload/upload_network.h"

namespace brevlin {

namespace {

const char16_t* const kFileKeys[] = {u"src", u"dst",   u"sizeL", u"sizeH",   u"time",
                                     u"md5", u"hname", u"ftp",   u"pauseupl"};

std::u16string text(const ConfigStore& store, const char16_t* base, int64_t index) {
  std::u16string value;
  store.getText(ConfigStore::itemKey(base, index), value);
  return value;
}

// How far the lists of the last saved queue reach.
struct StoredExtent {
  int32_t groups = 0;   // "groups": group[i] and gsize[i] below it
  int64_t files = 0;    // the sizes added up: the file keys' indexes below it
  int32_t delayed = 0;  // "delayed": delayed[j] below it
};

StoredExtent storedExtent(const ConfigStore& store) {
  StoredExtent e;
  store.getInt(u"groups", e.groups);
  // The file keys run on under one index across the groups: the sizes of
  // the groups add up to the length of each file key's list.
  for (int64_t i : store.presentItems(u"gsize", e.groups)) {
    int32_t size = 0;
    store.getInt(ConfigStore::itemKey(u"gsize", i), size);
    if (size > 0) e.files += size;
  }
  store.getInt(u"delayed", e.delayed);
  return e;
}

}  // namespace

void Network::eraseQueue() {
  if (!store_) return;
  ConfigStore& store = *store_;
  const StoredExtent e = storedExtent(store);
  store.remove(u"groups");
  store.removeList(u"group", e.groups);
  store.removeList(u"gsize", e.groups);
  for (const char16_t* key : kFileKeys) store.removeList(key, e.files);
  store.remove(u"delayed");
  store.removeList(u"delayed", e.delayed);
}

std::vector<std::u16string> Network::saveQueue() {
  std::vector<std::u16string> leftOut;
  if (!store_) return leftOut;
  ConfigStore& store = *store_;
  // The keys of the last save that this one writes again are overwritten
  // where they are; only those past the new lists go. The store ends as if
  // the old queue had been erased first.
  const StoredExtent before = storedExtent(store);
  // A path is never changed to fit: changed, it would name another file.
  auto storable = [&](const std::u16string& path) {
    if (ConfigStore::storable(u"src[0]", path)) return true;
    leftOut.push_back(path);
    return false;
  };
  int64_t stored = 0;  // groups written
  int64_t k = 0;
  for (const auto& group : groups_) {
    const UploadGroup& g = *group;
    // A closing group belongs to a removed account: its files are being
    // cancelled and must not come back at the next start.
    if (g.state == kGroupClosing) continue;
    int32_t count = 0;
    for (const auto& file : g.files) {
      const UploadRecord& r = file->record;
      if (!storable(r.src)) continue;
      const uint64_t size = r.fileSize();
      store.setText(ConfigStore::itemKey(u"src", k), r.src);
      store.setText(ConfigStore::itemKey(u"dst", k), r.shared(&UploadRecord::dst));
      store.setUInt(ConfigStore::itemKey(u"sizeL", k), static_cast<uint32_t>(size));
      if (size >> 32)
        store.setUInt(ConfigStore::itemKey(u"sizeH", k), static_cast<uint32_t>(size >> 32));
      else if (k < before.files)
        store.remove(ConfigStore::itemKey(u"sizeH", k));
      store.setText(ConfigStore::itemKey(u"time", k), r.shared(&UploadRecord::time));
      store.setText(ConfigStore::itemKey(u"md5", k), r.shared(&UploadRecord::md5));
      store.setText(ConfigStore::itemKey(u"hname", k), r.hname);
      store.setText(ConfigStore::itemKey(u"ftp", k), r.shared(&UploadRecord::ftp));
      store.setInt(ConfigStore::itemKey(u"pauseupl", k), r.pauseupl);
      ++k;
      ++count;
    }
    store.setText(ConfigStore::itemKey(u"group", stored), g.accountKey());
    store.setInt(ConfigStore::itemKey(u"gsize", stored), count);
    ++stored;
  }
  store.setInt(u"groups", static_cast<int32_t>(stored));
  store.removeList(u"group", before.groups, stored);
  store.removeList(u"gsize", before.groups, stored);
  for (const char16_t* key : kFileKeys) store.removeList(key, before.files, k);
  int64_t j = 0;
  for (const auto& path : delayed_)
    if (storable(path)) store.setText(ConfigStore::itemKey(u"delayed", j++), path);
  store.setInt(u"delayed", static_cast<int32_t>(j));
  store.removeList(u"delayed", before.delayed, j);
  return leftOut;
}

void Network::loadQueue() {
  if (!store_) return;
  const ConfigStore& store = *store_;
  int32_t groups = 0;
  store.getInt(u"groups", groups);
  // Only the items the store holds are visited: a damaged count (a file
  // with a valid check but a count of two thousand million) ends as soon as
  // the items do. Each group's files lie under one running index, from
  // where the sizes of the groups before it end.
  static constexpr const char16_t* kGroupKeys[] = {u"group", u"gsize"};
  struct Span {
    std::u16string key;
    int64_t end = 0;  // one past the group's last file index
  };
  std::vector<Span> spans;
  int64_t files = 0;
  for (int64_t i : store.presentItems(kGroupKeys, groups)) {
    int32_t size = 0;
    store.getInt(ConfigStore::itemKey(u"gsize", i), size);
    if (size > 0) files += size;
    spans.push_back({text(store, u"group", i), files});
  }
  size_t at = 0;
  for (int64_t k : store.presentItems(kFileKeys, files)) {
    while (at < spans.size() && k >= spans[at].end) ++at;
    if (at == spans.size()) break;
    UploadRecord r;
    uint32_t low = 0, high = 0;
    r.src = text(store, u"src", k);
    r.dst = text(store, u"dst", k);
    store.getUInt(ConfigStore::itemKey(u"sizeL", k), low);
    store.getUInt(ConfigStore::itemKey(u"sizeH", k), high);
    r.setSize((uint64_t{high} << 32) | low);
    r.time = text(store, u"time", k);
    r.md5 = text(store, u"md5", k);
    r.hname = text(store, u"hname", k);
    r.ftp = text(store, u"ftp", k);
    store.getInt(ConfigStore::itemKey(u"pauseupl", k), r.pauseupl);
    const int32_t target = findGroup(spans[at].key);
    if (target >= 0)
      groups_[static_cast<size_t>(target)]->addRecord(r);
    else
      addFile(r.src, u"");
  }
  int32_t delayed = 0;
  store.getInt(u"delayed", delayed);
  for (int64_t j : store.presentItems(u"delayed", delayed)) addFile(text(store, u"delayed", j), u"");
}

}  // namespace brevlin
