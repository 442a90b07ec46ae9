// Millisecond ticks for the timed states and meters. The tick source is the
// platform's wrapping 32-bit counter; tests may install their own.
#pragma once

#include <cstdint>

namespace brevlin {

using TickSource = uint32_t (*)();

// The current tick reading.
uint32_t currentTick();
// Installs a tick source (null restores the system's). Set it before any
// thread reads ticks.
void setTickSource(TickSource source);

class TickTimer {
 public:
  // Takes the first reading now.
  explicit TickTimer(uint32_t delayMs = 0);

  // Milliseconds since the previous reading, modulo 2^32 (a counter wrap still
  // yields the true small difference); the reading is renewed.
  uint32_t elapsed();
  uint32_t elapsed(uint32_t now);

  // One step of a timed state: true once the delay has run out.
  bool expired();

  uint32_t lastTick = 0;
  uint32_t remainingMs = 0;
};

}  // namespace brevlin
