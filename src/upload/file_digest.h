// File digests before an upload: the check that compares a queued file with
// what is on disk, the throttled hashing in 256 KiB blocks that keeps the
// file out of the system's file cache, and the digest cache that remembers
// digests by path for seven days in a file of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "core/config_store.h"
#include "platform/clock.h"
#include "upload/upload_record.h"

namespace brevlin {

// Results of the file check and the digest.
enum DigestResult : int32_t {
  kDigestOk = 1,
  kDigestUnreadable = -1,  // cannot be opened or read, or stopped
  kDigestChanged = -3,     // size or time differ from the record
  kDigestEmpty = -4,
};

inline constexpr size_t kDigestBlock = 256 * 1024;

// The pause after each hashed block: md5speed * 6 + 4 ms (never negative).
uint32_t digestPauseMs(int32_t digestSpeed);

// The check of the waiting status: open `src` for reading, compare its size
// and last-write time text with the record's (when set), then set both.
// 1 for a non-empty file, -4 for an empty one, -1 or -3 as above.
int32_t checkUploadFile(UploadRecord& record);

// The check, then, for a non-empty file without a digest, the digest itself:
// 256 KiB blocks read without filling the system cache, the progress text
// (template `progressTemplate`, the current speed) and percent written into
// the record after each block, and a pause of digestPauseMs() after each.
// `stop` ends it early with -1 and leaves the digest unset. The pauses are
// skipped when `throttle` is false (the benchmark of the hashing path).
int32_t digestUploadFile(UploadRecord& record, int32_t digestSpeed, const std::atomic<int32_t>& stop,
                         const std::u16string& progressTemplate, bool throttle = true);

// Day of the year, 1 to 366, February having 29 days when the year is
// divisible by 4.
uint32_t dayOfYear(int year, int month, int day);
uint32_t dayOfYear(const platform::LocalTime& time);

struct DigestEntry {
  std::u16string md5;
  std::u16string time;
  uint64_t size = 0;
  uint32_t mtime = 0;  // day of the year it was stored on
  // The minute it was stored in (a last-write time text); not in the file.
  std::u16string storedMinute;
};

// Digests by the whole local path (exact, case-sensitive), so that files of
// one name in different folders never share one. A file's time has no
// seconds: a file written in the minute its digest was stored in, or in the
// current one, may have been written again since without its time or size
// telling, so its digest is neither kept nor used. Used on the user
// interface thread only.
class DigestCache {
 public:
  // Entries younger than seven days (the age wraps over the new year by
  // adding 365) replace the map's content.
  void loadFrom(const ConfigStore& file, uint32_t today);
  // "files", then src/sizeL/sizeH/time/md5/mtime [k] per entry in map order
  // ("src" the path); an entry whose path the store cannot keep as it is is
  // left out.
  void saveTo(ConfigStore& file) const;

  // Copies md5, time and size of the entry for record.src; false without
  // one, or when its time is `nowMinute` (the current minute's time text)
  // or the minute it was stored in.
  bool lookup(UploadRecord& record, const std::u16string& nowMinute) const;
  // Keeps the record's digest for record.src, unless its time is empty or
  // `nowMinute`: then any earlier entry for the path goes.
  void store(const UploadRecord& record, uint32_t today, const std::u16string& nowMinute);

  const std::map<std::u16string, DigestEntry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::map<std::u16string, DigestEntry> entries_;
};

}  // namespace brevlin
