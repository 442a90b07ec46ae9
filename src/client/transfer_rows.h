// The row model of the transfers: one row per transfer, under the
// transfer's id. A row with a known id is updated in place, another one
// appended (arrival order); a removal drops the row of that id. The ids are
// indexed: with ten thousand queued items every tick sends rows.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/transfer_row.h"

namespace brevlin {

class TransferRows {
 public:
  // Adds or updates the row of row.id; true when it is new.
  bool apply(const TransferRow& row);
  // Drops the row of that id; false when there is none.
  bool remove(uint64_t id);

  const std::vector<TransferRow>& rows() const { return rows_; }
  // The row of that id, or null.
  const TransferRow* find(uint64_t id) const;
  void clear() {
    rows_.clear();
    index_.clear();
  }

 private:
  std::vector<TransferRow> rows_;
  std::unordered_map<uint64_t, size_t> index_;  // id -> place in rows_
};

}  // namespace brevlin
