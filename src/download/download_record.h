// What one download is: the link, where it goes, how far it got and what the
// views show. The texts and lists below belong to the user interface thread
// while no command runs; the command that runs writes them on its worker
// thread, and the user interface thread reads them again only after the
// command was dropped. The fields that are read while a command runs (name,
// file, status and progress texts, percent, size) go through the record's
// one lock: `file` here and `name` in LinkRecord with shared() and
// setShared(), the others through TransferProgress's accessors. A record
// is copied only while no worker uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "service/link_record.h"

namespace brevlin {

// Status, progress text, percent and size live in the TransferProgress base
// (statusText(), setStatusText(), size(), setSize(), ...); the link, the
// name, the candidate links, the premium code and the file identifier in
// LinkRecord, which the service's link requests fill.
struct DownloadRecord : LinkRecord {
  // Probed links that reported the agreed size; requests take their URLs here.
  std::vector<std::u16string> goodLinks;
  // Good links already handed to a request in the current cycle.
  std::vector<std::u16string> usedLinks;
  // Destination folder, with a trailing separator.
  std::u16string dir;
  // Full path of the target file; empty until the transfer first runs.
  // Shared with the worker: shared(&DownloadRecord::file).
  std::u16string file;
  std::u16string accountName;  // empty when none
  bool isServiceLink = false;  // false: a plain URL
  bool singleThread = false;   // set by probing
  int32_t paused = 0;          // 1: the user stopped it

  // The shared field a restart resumes from: the target file.
  static bool isResumePoint(std::u16string DownloadRecord::*field) { return field == &DownloadRecord::file; }
};

// The temporary file beside the target.
inline constexpr char16_t kTempSuffix[] = u".bvtmp";

}  // namespace brevlin
