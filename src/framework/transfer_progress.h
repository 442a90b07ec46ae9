// The fields of a transfer record that a worker thread writes while the user
// interface thread reads them: status text, progress text, percent and sizes.
// Every access takes the record's own small lock; readers take one consistent
// snapshot per view refresh. DownloadRecord and UploadRecord derive from it,
// and the commands reach it through their `progress` reference.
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
  uint64_t size = 0;       // size of the whole file
  uint64_t doneBytes = 0;  // bytes done (uploaded or received), where the engine keeps it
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
  // Status text set, percent 0 and progress text emptied: how a state announces itself.
  void enterState(std::u16string statusText);

 private:
  // Under lock_, after the change.
  void changed() { changes_.fetch_add(1, std::memory_order_release); }

  mutable platform::Lock lock_;
  ProgressSnapshot values_;
  std::atomic<uint64_t> changes_{0};
};

}  // namespace brevlin
