#include "platform/thread.h"

#include <windows.h>
#include <process.h>

#include <atomic>

namespace brevlin::platform {

struct ThreadState {
  std::function<void()> work;
  HANDLE handle = nullptr;
};

namespace {

unsigned __stdcall threadMain(void* arg) {
  auto* holder = static_cast<std::shared_ptr<ThreadState>*>(arg);
  std::shared_ptr<ThreadState> state = std::move(*holder);
  delete holder;
  state->work();
  state->work = nullptr;
  return 0;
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
  if (state_) return false;
  auto state = std::make_shared<ThreadState>();
  state->work = std::move(work);
  auto* holder = new std::shared_ptr<ThreadState>(state);
  // Created suspended so the priority is in place before the work begins.
  uintptr_t h = _beginthreadex(nullptr, 0, &threadMain, holder, CREATE_SUSPENDED, nullptr);
  if (h == 0) {
    delete holder;
    return false;
  }
  state->handle = reinterpret_cast<HANDLE>(h);
  if (priority == ThreadPriority::Idle) SetThreadPriority(state->handle, THREAD_PRIORITY_IDLE);
  state_ = std::move(state);
  ResumeThread(state_->handle);
  return true;
}

bool Thread::isFinished() const {
  if (!state_) return true;
  DWORD code = 0;
  // A failing query counts as finished.
  if (!GetExitCodeThread(state_->handle, &code)) return true;
  return code != STILL_ACTIVE;
}

void Thread::join() {
  if (!state_) return;
  WaitForSingleObject(state_->handle, INFINITE);
  CloseHandle(state_->handle);
  state_.reset();
}

void Thread::close() {
  if (!state_) return;
  CloseHandle(state_->handle);
  state_.reset();
}

void sleepMs(uint32_t ms) { Sleep(ms); }

uint64_t currentThreadId() { return GetCurrentThreadId(); }

}  // namespace brevlin::platform
