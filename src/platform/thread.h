// Worker threads. A Thread owns one native thread handle; closing the handle
// (or destroying the object) does not wait for the thread, like CloseHandle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace brevlin::platform {

enum class ThreadPriority {
  Normal,
  Idle,  // below the lowest normal level; Win32 THREAD_PRIORITY_IDLE, POSIX: nice value raised
};

struct ThreadState;  // shared between the owner and the running thread

class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;

  // Starts a thread running work(). False when the thread cannot be created or
  // this object already holds a handle.
  bool start(std::function<void()> work, ThreadPriority priority = ThreadPriority::Normal);
  // True while a handle is held (started and not closed).
  bool hasHandle() const { return state_ != nullptr; }
  // True once work() has returned; false while it runs. No handle: true.
  bool isFinished() const;
  // Waits without a time limit for the thread to end, then closes the handle.
  void join();
  // Closes the handle without waiting; the thread runs on by itself.
  void close();

 private:
  std::shared_ptr<ThreadState> state_;
};

void sleepMs(uint32_t ms);

// A number that identifies the calling thread, for diagnostics and tests.
uint64_t currentThreadId();

}  // namespace brevlin::platform
