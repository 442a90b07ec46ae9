// Speed, time and percent of one transfer, and the progress text built from
// them. add() may be called from several worker threads at once; every
// operation takes the meter's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lock.h"

namespace brevlin {

class TransferMeter {
 public:
  TransferMeter();

  void reset();
  void start(uint64_t totalBytes, uint64_t baseBytes);
  // Bytes moved since the previous reading; speeds are computed once a full
  // second of window time has gathered.
  void add(uint64_t bytes);

  uint64_t currentSpeed() const;  // bytes per second of the last full window
  uint64_t averageSpeed() const;  // bytes per second over the completed windows
  uint64_t elapsedMs() const;
  uint64_t movedBytes() const;
  uint64_t remainingMs() const;
  double percent() const;

  // Raw fields, for diagnostics and tests.
  struct Fields {
    uint32_t lastTick = 0;
    uint64_t totalBytes = 0;
    uint64_t countedBytes = 0;
    uint64_t baseBytes = 0;
    uint64_t countedMs = 0;
    uint64_t windowBytes = 0;
    uint32_t windowMs = 0;
    double windowSpeed = 0.0;
  };
  Fields fields() const;

 private:
  uint64_t elapsedLocked() const { return f_.countedMs + f_.windowMs; }
  uint64_t movedLocked() const { return f_.countedBytes + f_.windowBytes; }

  mutable platform::Lock lock_;
  Fields f_;
};

// h:mm:ss of a millisecond count: 3725000 reads 1:02:05.
std::u16string durationText(uint64_t ms);

// The progress text of a running transfer from its template: "%s" the speed
// as a size text, "%t" the elapsed and "%f" the remaining time, "%h" the
// active threads (only when activeThreads >= 0). Empty while the speed is not
// above 0.00001. Cut to 95 units.
std::u16string progressText(std::u16string_view templateText, double speed, std::u16string_view speedText,
                            uint64_t elapsedMs, uint64_t remainingMs, int64_t activeThreads = -1);

}  // namespace brevlin
