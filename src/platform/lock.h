// A plain mutual-exclusion lock (the critical section of the engines). Not
// recursive. Usable with std::lock_guard / std::unique_lock.
#pragma once

#include <mutex>

namespace brevlin::platform {

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  // Both the Linux build and the MinGW posix-thread build have a native mutex
  // behind std::mutex (pthread / winpthreads over a Win32 lock).
  std::mutex mutex_;
};

using LockGuard = std::lock_guard<Lock>;

}  // namespace brevlin::platform
