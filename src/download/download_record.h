// What one download is: the link, where it goes, how far it got and what the
// views show. The texts and lists below belong to the user interface thread
// while no command runs; the command that runs writes them on its worker
// thread, and the user interface thread reads them again only after the
// command was dropped. The fields that are read while a command runs (name,
// file, status and progress texts, percent, size) are locked: `name` and
// `file` here, the others in TransferProgress.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/transfer_progress.h"
#include "platform/lock.h"

namespace brevlin {

// A text that one thread writes while another reads it. Assignment and
// reading take its own lock; copies take the value.
class LockedText {
 public:
  LockedText() = default;
  LockedText(std::u16string text) : value_(std::move(text)) {}  // NOLINT: implicit on purpose
  LockedText(const LockedText& other) : value_(other.get()) {}
  LockedText& operator=(const LockedText& other) {
    if (this != &other) set(other.get());
    return *this;
  }
  LockedText& operator=(std::u16string text) {
    set(std::move(text));
    return *this;
  }
  operator std::u16string() const { return get(); }  // NOLINT: implicit on purpose

  std::u16string get() const {
    platform::LockGuard guard(lock_);
    return value_;
  }
  void set(std::u16string text) {
    platform::LockGuard guard(lock_);
    value_ = std::move(text);
    changes_.fetch_add(1, std::memory_order_release);
  }
  // Grows with every assignment (see TransferProgress::changeCount).
  uint64_t changeCount() const { return changes_.load(std::memory_order_acquire); }
  bool empty() const {
    platform::LockGuard guard(lock_);
    return value_.empty();
  }

 private:
  mutable platform::Lock lock_;
  std::u16string value_;
  std::atomic<uint64_t> changes_{0};
};

// Status, progress text, percent and size live in the TransferProgress base
// (statusText(), setStatusText(), size(), setSize(), ...).
struct DownloadRecord : TransferProgress {
  // Shown for the download: the link when added, then the file name from the
  // service's answer or the URL, finally the name of the written file.
  LockedText name;
  // The link as the user gave it; the download's key in notifications.
  std::u16string link;
  // Direct links to probe: the service's answer, or the plain URL itself.
  std::vector<std::u16string> candidateLinks;
  // Probed links that reported the agreed size; requests take their URLs here.
  std::vector<std::u16string> goodLinks;
  // Good links already handed to a request in the current cycle.
  std::vector<std::u16string> usedLinks;
  // Destination folder, with a trailing separator.
  std::u16string dir;
  // Full path of the target file; empty until the transfer first runs.
  LockedText file;
  std::u16string premiumCode;  // empty: a free download
  std::u16string accountName;  // empty when none
  std::u16string fileId;       // when given by identifier
  bool isServiceLink = false;  // false: a plain URL
  bool singleThread = false;   // set by probing
  int32_t paused = 0;          // 1: the user stopped it
};

// The temporary file beside the target.
inline constexpr char16_t kTempSuffix[] = u".bvtmp";

}  // namespace brevlin
