// A tick source the tests move by hand, for the timed states and meters.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/tick_timer.h"
#include "platform/clock.h"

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

// A tick source that runs `factor` times as fast as the system's clock, for
// tests that wait through the engines' timed states and rests (a retry
// pause of ten seconds takes half a second at 20). Socket deadlines keep the
// system's clock: they do not read ticks.
class FastTicks {
 public:
  explicit FastTicks(uint32_t factor = 20) {
    rate().store(factor);
    setTickSource(&read);
  }
  ~FastTicks() { setTickSource(nullptr); }
  FastTicks(const FastTicks&) = delete;
  FastTicks& operator=(const FastTicks&) = delete;

 private:
  static std::atomic<uint32_t>& rate() {
    static std::atomic<uint32_t> value{1};
    return value;
  }
  static uint32_t read() { return platform::tickCount() * rate().load(); }
};

}  // namespace brevlin::test
