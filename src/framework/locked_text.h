// A text field of a record that a worker thread writes while the user
// interface thread reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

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

}  // namespace brevlin
