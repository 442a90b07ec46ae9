// What a download manager told its owner, for the tests to look at.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "download/download_network.h"

namespace brevlin::test {

struct DownloadRecorder : DownloadEvents {
  void downloadRow(const TransferRow& row) override { rows.push_back(row); }
  void downloadChanged(uint64_t, DownloadChange change) override { changes.push_back(change); }
  void downloadLeft(uint64_t id, DownloadOutcome outcome) override { left.emplace_back(id, outcome); }
  void downloadRefused(int32_t message) override { refusals.push_back(message); }

  long count(DownloadChange change) const { return std::count(changes.begin(), changes.end(), change); }
  bool refused(int32_t message) const {
    return std::find(refusals.begin(), refusals.end(), message) != refusals.end();
  }

  std::vector<TransferRow> rows;
  std::vector<DownloadChange> changes;
  std::vector<std::pair<uint64_t, DownloadOutcome>> left;
  std::vector<int32_t> refusals;
};

}  // namespace brevlin::test
