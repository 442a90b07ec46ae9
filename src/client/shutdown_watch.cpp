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
    if (activeTransfers != 0) {
      state_ = kRunning;
      return false;
    }
    state_ = downloadsHeld > 0 || uploadsLinked_ ? kEnded : kIdle;
    uploadsLinked_ = false;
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
