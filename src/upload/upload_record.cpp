#include "upload/upload_record.h"

#include <mutex>

namespace brevlin {

std::u16string fileNameOf(const std::u16string& path) {
  // A slash cannot be part of a Windows file name, so taking it as a
  // separator as well changes nothing there and gives POSIX paths their name.
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

UploadRecord::UploadRecord(const UploadRecord& other) : TransferProgress(other) { *this = other; }

UploadRecord& UploadRecord::operator=(const UploadRecord& other) {
  if (this == &other) return *this;
  TransferProgress::operator=(other);
  std::lock_guard<platform::Lock> theirs(other.recordLock());
  std::lock_guard<platform::Lock> mine(recordLock());
  src = other.src;
  name = other.name;
  dst = other.dst;
  md5 = other.md5;
  time = other.time;
  link = other.link;
  linkTime = other.linkTime;
  hname = other.hname;
  ftp = other.ftp;
  delayMs = other.delayMs;
  returnState = other.returnState;
  pauseupl = other.pauseupl;
  return *this;
}

}  // namespace brevlin
