// A tick source the tests move by hand, for the timed states and meters.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/tick_timer.h"

namespace brevlin::test {

class FakeTicks {
 public:
  explicit FakeTicks(uint32_t start = 1000) {
    now().store(start);
    setTickSource(&read);
  }
  ~FakeTicks() { setTickSource(nullptr); }
  void set(uint32_t value) { now().store(value); }
  void advance(uint32_t ms) { now().fetch_add(ms); }

 private:
  static std::atomic<uint32_t>& now() {
    static std::atomic<uint32_t> value{0};
    return value;
  }
  static uint32_t read() { return now().load(); }
};

}  // namespace brevlin::test
