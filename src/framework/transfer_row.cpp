#include "framework/transfer_row.h"

#include <atomic>

namespace brevlin {

uint64_t nextTransferId() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

}  // namespace brevlin
