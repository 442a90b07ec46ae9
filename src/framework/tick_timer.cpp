#include "framework/tick_timer.h"

#include <atomic>

#include "platform/clock.h"

namespace brevlin {

namespace {
std::atomic<TickSource> gTickSource{nullptr};
}

uint32_t currentTick() {
  TickSource source = gTickSource.load(std::memory_order_acquire);
  return source ? source() : platform::tickCount();
}

void setTickSource(TickSource source) { gTickSource.store(source, std::memory_order_release); }

TickTimer::TickTimer(uint32_t delayMs) : lastTick(currentTick()), remainingMs(delayMs) {}

uint32_t TickTimer::elapsed() { return elapsed(currentTick()); }

uint32_t TickTimer::elapsed(uint32_t now) {
  uint32_t e = now - lastTick;  // unsigned arithmetic wraps modulo 2^32
  lastTick = now;
  return e;
}

bool TickTimer::expired() {
  uint32_t e = elapsed();
  if (e < remainingMs) {
    remainingMs -= e;
    return false;
  }
  remainingMs = 0;
  return true;
}

}  // namespace brevlin
