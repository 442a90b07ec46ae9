// The records of the upload queue: one UploadRecord per queued file (what the
// upload statuses work on and what the queue stores), and the CompletedUpload
// kept per account once the service has accepted a file.
#pragma once

#include <cstdint>
#include <string>

#include "framework/transfer_progress.h"
#include "platform/lock.h"

namespace brevlin {

// The part of a local path after its last backslash or slash (the whole path
// when it has neither).
std::u16string fileNameOf(const std::u16string& path);

// The size, the uploaded bytes (the restart offset), the status and progress
// texts and the percent live in TransferProgress under its lock: size() and
// doneBytes(). The texts a worker writes (md5, time, dst, ftp, link,
// linkTime) are written with setShared() and read with shared() (the same
// lock) wherever a worker of the file may be running; a worker reads its own
// record's texts directly, since the ticking thread changes them only while
// no worker runs.
struct UploadRecord : TransferProgress {
  UploadRecord() = default;
  UploadRecord(const UploadRecord& other);
  UploadRecord& operator=(const UploadRecord& other);

  uint64_t fileSize() const { return size(); }
  uint64_t uploadedBytes() const { return doneBytes(); }

  std::u16string src;       // "src": the local path
  std::u16string name;      // fileNameOf(src); not stored
  std::u16string dst;       // "dst": the temporary name on the FTP server, or empty
  std::u16string md5;       // "md5": 32 lowercase hexadecimal digits, or empty
  std::u16string time;      // "time": the last-write time text, or empty
  std::u16string link;      // from the service's "OK" answer; not stored
  std::u16string linkTime;  // likewise
  std::u16string hname;     // "hname": the account key of the file's group
  std::u16string ftp;       // "ftp": the chosen FTP server, or empty
  int32_t delayMs = 0;      // delay of the next waiting status
  int32_t returnState = 0;  // state resumed after the waiting status
  int32_t pauseupl = 0;     // "pauseupl": non-zero while paused

  // The shared fields a restart resumes from.
  static bool isResumePoint(std::u16string UploadRecord::*field) {
    return field == &UploadRecord::dst || field == &UploadRecord::ftp || field == &UploadRecord::md5;
  }
};

struct CompletedUpload {
  std::u16string name;
  uint64_t size = 0;
  std::u16string linkTime;
  std::u16string link;
};

}  // namespace brevlin
