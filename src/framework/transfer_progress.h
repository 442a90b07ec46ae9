// The one way a worker thread hands record fields to the ticking thread: the
// status and progress texts, percent, sizes, rates and the last failure's
// detail here, and the record's own texts that a worker writes (a download's
// name and file, an upload's digest, temporary name, server and link)
// through shared() and setShared(). Every access takes the record's one
// small lock; readers take one consistent snapshot per view refresh.
// DownloadRecord and UploadRecord derive from it, and the commands reach it
// through their `progress` reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lock.h"

namespace brevlin {

// The progress text lives in a 96-unit buffer including the terminator.
inline constexpr size_t kProgressTextUnits = 95;

struct ProgressSnapshot {
  std::u16string statusText;
  std::u16string progressText;
  double percent = 0.0;
  uint64_t size = 0;         // size of the whole file
  uint64_t doneBytes = 0;    // bytes done (uploaded or received), where the engine keeps it
  uint64_t speed = 0;        // bytes per second, as the progress text shows it
  int64_t secondsLeft = -1;  // -1 while unknown
  int32_t connections = 0;   // open data connections
  std::u16string detail;     // what the last failure said; empty when none
};

// The raw numbers beside a progress text.
struct TransferRates {
  uint64_t speed = 0;
  uint64_t remainingMs = 0;
  int32_t connections = 0;
};

class TransferProgress {
 public:
  TransferProgress() = default;
  // Copies take the source's values under its lock; each copy has its own lock.
  TransferProgress(const TransferProgress& other);
  TransferProgress& operator=(const TransferProgress& other);

  ProgressSnapshot snapshot() const;
  // Grows with every change (any setter, an assignment): a reader that keeps
  // the count it saw knows whether anything changed since.
  uint64_t changeCount() const { return changes_.load(std::memory_order_acquire); }
  // Grows with every setShared() of a field that a restart resumes from
  // (Record::isResumePoint: a download's file, an upload's temporary name,
  // server and digest).
  uint64_t resumeChangeCount() const { return resumeChanges_.load(std::memory_order_acquire); }

  std::u16string statusText() const;
  std::u16string progressText() const;
  double percent() const;
  uint64_t size() const;
  uint64_t doneBytes() const;

  void setStatusText(std::u16string text);
  // Cut to kProgressTextUnits.
  void setProgressText(std::u16string_view text);
  void setPercent(double percent);
  void setSize(uint64_t size);
  void setDoneBytes(uint64_t bytes);
  void addDoneBytes(uint64_t bytes);
  // Percent and progress text in one step, as a worker writes them per block.
  void setProgress(double percent, std::u16string_view text);
  // The same with the raw numbers the text was made from.
  void setProgress(double percent, std::u16string_view text, const TransferRates& rates);
  // What the last failure said (an HTTP status, an FTP reply, the service's
  // answer); kept until the next one or until cleared.
  void setDetail(std::u16string text);
  std::u16string detail() const;
  // Status text set, percent 0 and progress text emptied: how a state announces itself.
  void enterState(std::u16string statusText);

  // A text field of the derived record that a worker writes while the
  // ticking thread reads it, under the same lock.
  template <class Record>
  std::u16string shared(std::u16string Record::*field) const {
    platform::LockGuard guard(lock_);
    return static_cast<const Record*>(this)->*field;
  }
  template <class Record>
  void setShared(std::u16string Record::*field, std::u16string value) {
    platform::LockGuard guard(lock_);
    static_cast<Record*>(this)->*field = std::move(value);
    if (Record::isResumePoint(field)) resumeChanges_.fetch_add(1, std::memory_order_release);
    changed();
  }

 protected:
  // For a derived record's copy: its own fields under this lock.
  platform::Lock& recordLock() const { return lock_; }

 private:
  // Under lock_, after the change.
  void changed() { changes_.fetch_add(1, std::memory_order_release); }

  mutable platform::Lock lock_;
  ProgressSnapshot values_;
  std::atomic<uint64_t> changes_{0};
  std::atomic<uint64_t> resumeChanges_{0};
};

}  // namespace brevlin
