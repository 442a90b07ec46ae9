// The row model of the transfers view: one row per transfer, kept the way
// the view keeps them. A row with a known key is updated in place, another
// one appended (arrival order); a removal drops the row of that key. The
// keys are indexed: with ten thousand queued items every tick sends rows.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/notifications.h"

namespace brevlin {

class TransferRows {
 public:
  // Rows (codes 4 and 9) and removals (codes 5 and 10); other codes are
  // ignored. True when the rows changed.
  bool apply(const Notification& notification);

  const std::vector<TransferRow>& rows() const { return rows_; }
  // The row of that key, or null.
  const TransferRow* find(const std::u16string& key) const;
  void clear() {
    rows_.clear();
    index_.clear();
  }

 private:
  std::vector<TransferRow> rows_;
  std::unordered_map<std::u16string, size_t> index_;  // key -> place in rows_
};

}  // namespace brevlin
