// Shutdown after transfers: the state that follows the transfers (running,
// ended, settling after a change of the queues), stepped by the window's
// one-second timer and its 15-second timer. The dialog, the idle test and
// the shutdown itself belong to the shell; this says when to offer it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brevlin {

class ShutdownWatch {
 public:
  enum State : int32_t {
    kIdle = 0,      // nothing to wait for
    kRunning = 1,   // transfers are running
    kEnded = 2,     // transfers have ended; a shutdown may follow
    kSettling = 3,  // 3 to 8: settling after a change of the transfer queues
  };

  // Every change of the active transfers counter.
  void countChanged() { state_ = kSettling; }
  // An upload got its link. Finished uploads leave the queue, so a run of
  // uploads alone leaves nothing listed behind; this remembers that the run
  // ended with work done until the settling judges it.
  void uploadLinked() { uploadsLinked_ = true; }
  // The one-second step.
  void tick(int32_t activeTransfers);
  // The 15-second step. True when the shutdown is due: "poweroff" is on and
  // the transfers have ended (a download is still listed, or an upload got
  // its link since the last judgement); the shell then checks that the user is idle
  // and calls offered() before it shows its dialog (or waits for the next
  // step when the user is busy).
  bool settleTick(int32_t activeTransfers, size_t downloadsHeld, bool powerOff);
  void offered() { state_ = kIdle; }

  int32_t state() const { return state_; }

 private:
  int32_t state_ = kIdle;
  bool uploadsLinked_ = false;
};

}  // namespace brevlin
