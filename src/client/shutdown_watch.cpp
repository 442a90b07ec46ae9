#include "client/shutdown_watch.h"

namespace brevlin {

void ShutdownWatch::tick(int32_t activeTransfers) {
  if (activeTransfers != 0) {
    if (state_ == kIdle || state_ == kEnded) state_ = kRunning;
  } else if (state_ == kRunning) {
    state_ = kEnded;
  }
}

bool ShutdownWatch::settleTick(int32_t activeTransfers, size_t downloadsHeld, bool powerOff) {
  if (state_ >= kSettling) {
    if (++state_ <= 8) return false;
    state_ = activeTransfers != 0 ? kRunning : downloadsHeld > 0 ? kEnded : kIdle;
    return false;
  }
  if (state_ != kEnded) return false;
  if (!powerOff) {
    state_ = kIdle;
    return false;
  }
  return true;
}

}  // namespace brevlin
