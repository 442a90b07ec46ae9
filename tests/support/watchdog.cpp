// A test that hangs must fail with its name, not stall the whole run until an
// outer time limit kills it without a word. A listener notes which test runs
// and since when; a thread of its own ends the program when one test runs
// longer than BREVLIN_TEST_WATCHDOG seconds (600 unless set; 0 switches it
// off), after printing that test's name.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit) {
    thread_ = std::thread([this] { watch(); });
  }

  ~Watchdog() override {
    {
      std::lock_guard hold(lock_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void OnTestStart(const ::testing::TestInfo& info) override {
    {
      std::lock_guard hold(lock_);
      name_ = std::string(info.test_suite_name()) + "." + info.name();
      started_ = std::chrono::steady_clock::now();
      running_ = true;
    }
    changed_.notify_all();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    {
      std::lock_guard hold(lock_);
      running_ = false;
    }
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock hold(lock_);
    while (!ending_) {
      if (!running_) {
        changed_.wait(hold);
        continue;
      }
      const auto deadline = started_ + limit_;
      const std::string name = name_;
      if (changed_.wait_until(hold, deadline, [&] { return ending_ || !running_ || name_ != name; }))
        continue;
      if (std::chrono::steady_clock::now() < deadline) continue;
      std::fprintf(stderr, "\n%s has run for more than %lld s: ending the test program\n", name.c_str(),
                   static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      std::fflush(stdout);
      std::_Exit(3);
    }
  }

  const std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string name_;
  std::chrono::steady_clock::time_point started_{};
  bool running_ = false;
  bool ending_ = false;
  std::thread thread_;
};

// Registered before main() runs; the listener list owns it from then on.
[[maybe_unused]] const bool installed = [] {
  long seconds = 600;
  if (const char* env = std::getenv("BREVLIN_TEST_WATCHDOG"); env && *env)
    seconds = std::strtol(env, nullptr, 10);
  if (seconds > 0)
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(std::chrono::seconds(seconds)));
  return true;
}();

}  // namespace
