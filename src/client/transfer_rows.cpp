#include "client/transfer_rows.h"

namespace brevlin {

bool TransferRows::apply(const Notification& n) {
  if ((n.code == kNoteDownloadRow || n.code == kNoteUploadRow) && n.row) {
    auto [it, added] = index_.try_emplace(n.row->key, rows_.size());
    if (added)
      rows_.push_back(*n.row);
    else
      rows_[it->second] = *n.row;
    return true;
  }
  if (n.code == kNoteDownloadRemoved || n.code == kNoteUploadRemoved) {
    auto it = index_.find(n.text);
    if (it == index_.end()) return false;
    const size_t at = it->second;
    index_.erase(it);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
    for (size_t i = at; i < rows_.size(); ++i) index_[rows_[i].key] = i;
    return true;
  }
  return false;
}

const TransferRow* TransferRows::find(const std::u16string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

}  // namespace brevlin
