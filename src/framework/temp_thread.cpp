#include "framework/temp_thread.h"

namespace brevlin {

TempThread::~TempThread() { closeHandle(); }

bool TempThread::start() {
  if (handle_.hasHandle()) return false;
  handle_.start([this] { run(); });
  return true;
}

bool TempThread::isFinished() {
  if (!handle_.hasHandle()) return true;
  if (!handle_.isFinished()) return false;
  // The work has returned: wait out the thread's last instructions so a
  // restarted worker never overlaps its predecessor.
  handle_.join();
  return true;
}

void TempThread::join() { handle_.join(); }

void TempThread::closeHandle() { handle_.close(); }

}  // namespace brevlin
