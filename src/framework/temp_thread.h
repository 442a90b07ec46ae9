// Base of the long-lived background workers: one thread handle and one run().
// The owner starts it, later asks whether it has ended, and reads its result
// fields only after isFinished() returned true.
#pragma once

#include "platform/thread.h"

namespace brevlin {

class TempThread {
 public:
  TempThread() = default;
  TempThread(const TempThread&) = delete;
  TempThread& operator=(const TempThread&) = delete;
  // Closes the handle; does not wait. An owner must not destroy a worker that
  // is still running.
  virtual ~TempThread();

  // The worker's whole job, on the worker thread.
  virtual void run() = 0;

  // False (and nothing started) while a handle is held. Also true when the
  // thread cannot be created: no handle then, so isFinished() is true at once.
  bool start();
  // True without a handle; true once the thread ended, closing the handle on
  // the way so that the worker can be started again.
  bool isFinished();
  bool isRunning() { return !isFinished(); }
  // Waits without a time limit until the thread has ended, then closes the
  // handle (nothing without one): the owner's wait for a worker that was
  // told to stop, or whose end it was told of, without polling.
  void join();
  void closeHandle();
  bool hasHandle() const { return handle_.hasHandle(); }

 private:
  platform::Thread handle_;
};

}  // namespace brevlin
