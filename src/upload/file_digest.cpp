#include "upload/file_digest.h"

#include <new>

#include "core/md5.h"
#include "core/routines.h"
#include "core/text.h"
#include "framework/transfer_meter.h"
#include "platform/file.h"
#include "platform/thread.h"

namespace brevlin {

namespace {

// Opens the file and brings the record's size and time in line with it.
// `file` stays open for the digest; `writeTime` is the last-write time read.
int32_t openAndCheck(UploadRecord& record, platform::File& file, uint64_t& size, uint64_t& writeTime,
                     unsigned hints) {
  if (!file.open(record.src, platform::Access::Read, platform::ShareRead, platform::Disposition::OpenExisting,
                 hints))
    return kDigestUnreadable;
  if (!file.size(size) || !platform::lastWriteTime(record.src, writeTime)) return kDigestUnreadable;
  const std::u16string timeText = fileTimeText(writeTime);
  if (record.fileSize() != 0 && record.fileSize() != size) return kDigestChanged;
  const std::u16string known = record.shared(&UploadRecord::time);
  if (!known.empty() && known != timeText) return kDigestChanged;
  record.setSize(size);
  record.setShared(&UploadRecord::time, timeText);
  return kDigestOk;
}

// Sleeps in short pieces so that a stop is seen soon.
void pause(uint32_t ms, const std::atomic<int32_t>& stop) {
  while (ms > 0 && stop.load() == 0) {
    const uint32_t piece = ms < 50 ? ms : 50;
    platform::sleepMs(piece);
    ms -= piece;
  }
}

struct AlignedBlock {
  explicit AlignedBlock(size_t n)
      : data(static_cast<unsigned char*>(::operator new (n, std::align_val_t{4096}, std::nothrow))) {}
  ~AlignedBlock() {
    if (data) ::operator delete (data, std::align_val_t{4096});
  }
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
  unsigned char* data;
};

// How far the reads ask ahead of the block being read (POSIX): the system
// fetches these blocks while the previous one is hashed, so the disk and the
// hash overlap as with overlapped reads. Each block leaves the cache once it
// is read, and closing the file drops any that were not. On Windows the
// reads go unbuffered, without this.
constexpr uint64_t kReadAheadBlocks = 4;

void readAhead(platform::File& file, uint64_t offset, uint64_t size) {
  if (offset >= size) return;
  const uint64_t n = size - offset < kDigestBlock ? size - offset : kDigestBlock;
  file.prefetch(offset, static_cast<size_t>(n));
}

uint32_t monthDays(int year, int month) {
  static const uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0) return 29;
  return kDays[month - 1];
}

}  // namespace

uint32_t digestPauseMs(int32_t digestSpeed) {
  const int64_t ms = int64_t{digestSpeed} * 6 + 4;
  return ms < 0 ? 0 : static_cast<uint32_t>(ms > 60000 ? 60000 : ms);
}

int32_t checkUploadFile(UploadRecord& record) {
  platform::File file;
  uint64_t size = 0, writeTime = 0;
  const int32_t checked = openAndCheck(record, file, size, writeTime, platform::HintNone);
  if (checked != kDigestOk) return checked;
  return size != 0 ? kDigestOk : kDigestEmpty;
}

int32_t digestUploadFile(UploadRecord& record, int32_t digestSpeed, const std::atomic<int32_t>& stop,
                         const std::u16string& progressTemplate, bool throttle) {
  platform::File file;
  uint64_t size = 0, writeTime = 0;
  int32_t result = openAndCheck(record, file, size, writeTime, platform::HintNoCache);
  if (result != kDigestOk) return result;

  if (size != 0 && record.shared(&UploadRecord::md5).empty()) {
    // One block used as two buffers: the next read goes into the buffer not
    // read last, and the hash runs one buffer behind the reads.
    AlignedBlock block(2 * kDigestBlock);
    if (!block.data) return kDigestUnreadable;
    unsigned char* buffers[2] = {block.data, block.data + kDigestBlock};
    size_t filled[2] = {0, 0};
    int last = 1;
    bool readError = false;
    bool changed = false;  // grew or shrank while being read
    Md5 md5;
    TransferMeter meter;
    meter.start(size, 0);
    uint64_t offset = 0;
    const uint32_t pauseMs = throttle ? digestPauseMs(digestSpeed) : 0;
    for (uint64_t k = 0; k < kReadAheadBlocks; ++k) readAhead(file, k * kDigestBlock, size);
    while (offset < size && stop.load() == 0) {
      const int next = 1 - last;
      readAhead(file, offset + kReadAheadBlocks * kDigestBlock, size);
      // Whole blocks are asked for (unbuffered reads on Windows take whole
      // sectors only), and exactly the recorded size is hashed: bytes past
      // it mean the file grew, a short read before it that it shrank.
      const uint64_t rest = size - offset;
      const uint64_t want = rest < kDigestBlock ? rest : kDigestBlock;
      const int64_t got = file.readAt(offset, buffers[next], kDigestBlock);
      if (got < 0) {
        readError = true;
        break;
      }
      if (static_cast<uint64_t>(got) != want) {
        changed = true;
        break;
      }
      filled[next] = static_cast<size_t>(want);
      offset += want;
      meter.add(want);
      if (filled[last] != 0) md5.add(buffers[last], filled[last]);
      filled[last] = 0;
      last = next;
      const uint64_t speed = meter.currentSpeed();
      record.setProgress(meter.percent(),
                         progressText(progressTemplate, static_cast<double>(speed), sizeText(speed),
                                      meter.elapsedMs(), meter.remainingMs()),
                         TransferRates{speed, meter.remainingMs(), 0});
      if (pauseMs) pause(pauseMs, stop);
    }
    // Growing after the last read, or written over in place, changes the
    // file as much: its size and time must still be those of the start.
    uint64_t sizeNow = 0, timeNow = 0;
    if (!readError && !changed && stop.load() == 0 &&
        (!file.size(sizeNow) || !platform::lastWriteTime(record.src, timeNow) || sizeNow != size ||
         timeNow != writeTime))
      changed = true;
    if (readError) {
      result = kDigestUnreadable;
    } else if (changed) {
      result = kDigestChanged;
    } else {
      // The digest is done: no pause after the last block, which would only
      // hold the file back from its next step.
      record.setPercent(100.0);
      if (filled[last] != 0) md5.add(buffers[last], filled[last]);
    }
    if (result == kDigestOk && stop.load() == 0)
      record.setShared(&UploadRecord::md5, fromLatin1(md5.finishHex()));
  }
  if (stop.load() != 0) return kDigestUnreadable;
  if (record.fileSize() == 0) return kDigestEmpty;
  return result;
}

uint32_t dayOfYear(int year, int month, int day) {
  uint32_t days = 0;
  for (int m = 1; m < month && m <= 12; ++m) days += monthDays(year, m);
  return days + static_cast<uint32_t>(day);
}

uint32_t dayOfYear(const platform::LocalTime& time) { return dayOfYear(time.year, time.month, time.day); }

void DigestCache::loadFrom(const ConfigStore& file, uint32_t today) {
  entries_.clear();
  int32_t count = 0;
  file.getInt(u"files", count);
  for (int32_t k = 0; k < count; ++k) {
    std::u16string key;
    DigestEntry entry;
    uint32_t low = 0, high = 0;
    file.getText(ConfigStore::itemKey(u"src", k), key);
    file.getUInt(ConfigStore::itemKey(u"sizeL", k), low);
    file.getUInt(ConfigStore::itemKey(u"sizeH", k), high);
    file.getText(ConfigStore::itemKey(u"time", k), entry.time);
    file.getText(ConfigStore::itemKey(u"md5", k), entry.md5);
    file.getUInt(ConfigStore::itemKey(u"mtime", k), entry.mtime);
    entry.size = (uint64_t{high} << 32) | low;
    int64_t age = int64_t{today} - int64_t{entry.mtime};
    if (age < 0) age += 365;
    if (age < 7) entries_[key] = std::move(entry);
  }
}

void DigestCache::saveTo(ConfigStore& file) const {
  int32_t k = 0;
  for (const auto& [key, entry] : entries_) {
    // A path the file cannot keep as it is stays out: the file is only
    // hashed once more next time.
    if (!ConfigStore::storable(u"src[0]", key)) continue;
    file.setText(ConfigStore::itemKey(u"src", k), key);
    file.setUInt(ConfigStore::itemKey(u"sizeL", k), static_cast<uint32_t>(entry.size));
    if (entry.size >> 32)
      file.setUInt(ConfigStore::itemKey(u"sizeH", k), static_cast<uint32_t>(entry.size >> 32));
    file.setText(ConfigStore::itemKey(u"time", k), entry.time);
    file.setText(ConfigStore::itemKey(u"md5", k), entry.md5);
    file.setUInt(ConfigStore::itemKey(u"mtime", k), entry.mtime);
    ++k;
  }
  file.setInt(u"files", k);
}

bool DigestCache::lookup(UploadRecord& record, const std::u16string& nowMinute) const {
  const auto found = entries_.find(record.src);
  if (found == entries_.end()) return false;
  const DigestEntry& entry = found->second;
  if (entry.time.empty() || entry.time == nowMinute || entry.time == entry.storedMinute) return false;
  record.setShared(&UploadRecord::md5, entry.md5);
  record.setShared(&UploadRecord::time, entry.time);
  record.setSize(entry.size);
  return true;
}

void DigestCache::store(const UploadRecord& record, uint32_t today, const std::u16string& nowMinute) {
  const std::u16string time = record.shared(&UploadRecord::time);
  if (time.empty() || time == nowMinute) {
    entries_.erase(record.src);
    return;
  }
  DigestEntry& entry = entries_[record.src];
  entry.md5 = record.shared(&UploadRecord::md5);
  entry.time = time;
  entry.size = record.fileSize();
  entry.mtime = today;
  entry.storedMinute = nowMinute;
}

}  // namespace brevlin
