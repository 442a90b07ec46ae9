#include "client/transfer_rows.h"

#include <algorithm>

namespace brevlin {

bool TransferRows::apply(const Notification& n) {
  if ((n.code == kNoteDownloadRow || n.code == kNoteUploadRow) && n.row) {
    auto it =
        std::find_if(rows_.begin(), rows_.end(), [&](const TransferRow& r) { return r.key == n.row->key; });
    if (it != rows_.end())
      *it = *n.row;
    else
      rows_.push_back(*n.row);
    return true;
  }
  if (n.code == kNoteDownloadRemoved || n.code == kNoteUploadRemoved)
    return std::erase_if(rows_, [&](const TransferRow& r) { return r.key == n.text; }) > 0;
  return false;
}

const TransferRow* TransferRows::find(const std::u16string& key) const {
  for (const auto& r : rows_)
    if (r.key == key) return &r;
  return nullptr;
}

}  // namespace brevlin
