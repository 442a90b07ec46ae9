#include "client/transfer_rows.h"

namespace brevlin {

bool TransferRows::apply(const TransferRow& row) {
  auto [it, added] = index_.try_emplace(row.id, rows_.size());
  if (added)
    rows_.push_back(row);
  else
    rows_[it->second] = row;
  return added;
}

bool TransferRows::remove(uint64_t id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  const size_t at = it->second;
  index_.erase(it);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
  for (size_t i = at; i < rows_.size(); ++i) index_[rows_[i].id] = i;
  return true;
}

const TransferRow* TransferRows::find(uint64_t id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

}  // namespace brevlin
