#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace brevlin::platform {

struct ThreadState {
  std::function<void()> work;
  std::atomic<bool> finished{false};
  pthread_t thread{};
};

namespace {

void* threadMain(void* arg) {
  // The thread holds its own reference, so a closed handle never frees the
  // state under a running thread.
  auto* holder = static_cast<std::shared_ptr<ThreadState>*>(arg);
  std::shared_ptr<ThreadState> state = std::move(*holder);
  delete holder;
  state->work();
  state->work = nullptr;
  state->finished.store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace

Thread::~Thread() { close(); }

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

bool Thread::start(std::function<void()> work, ThreadPriority priority) {
  // POSIX threads keep the normal priority: an idle scheduling class would let
  // a busy machine starve the workers, and the engines poll them anyway.
  (void)priority;
  if (state_) return false;
  auto state = std::make_shared<ThreadState>();
  state->work = std::move(work);
  auto* holder = new std::shared_ptr<ThreadState>(state);
  if (pthread_create(&state->thread, nullptr, &threadMain, holder) != 0) {
    delete holder;
    return false;
  }
  state_ = std::move(state);
  return true;
}

bool Thread::isFinished() const { return !state_ || state_->finished.load(std::memory_order_acquire); }

void Thread::join() {
  if (!state_) return;
  pthread_join(state_->thread, nullptr);
  state_.reset();
}

void Thread::close() {
  if (!state_) return;
  pthread_detach(state_->thread);
  state_.reset();
}

void sleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint64_t currentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

}  // namespace brevlin::platform
