// What the service tests share: the emulator of the test run, a string
// loader that names each text by its number, the work records the commands
// log, and running a command the way an owner does.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/command.h"
#include "framework/work_record.h"
#include "platform/thread.h"
#include "servers/emulator.h"

namespace brevlin::test {

class ServiceTest : public ::testing::Test, public WorkRecordTarget {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (ServiceEmulator* e = ServiceEmulator::shared(why)) e->reset();
  }

  void SetUp() override {
    std::string why;
    emulator = ServiceEmulator::shared(why);
    if (!emulator) GTEST_SKIP() << why;
    ASSERT_TRUE(emulator->clean());
    setStringLoader(&textById);
    previousTarget_ = workRecordTarget();
    setWorkRecordTarget(this);
  }

  void TearDown() override {
    if (!emulator) return;
    setWorkRecordTarget(previousTarget_);
    setStringLoader(nullptr);
  }

  static std::u16string textById(int32_t id) { return u"text #" + toU16(id); }
  static std::u16string toU16(int32_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  }

  void addRecord(const WorkRecord& record) override {
    std::lock_guard<std::mutex> guard(recordsLock_);
    records_.push_back(record);
  }
  std::vector<WorkRecord> records() {
    std::lock_guard<std::mutex> guard(recordsLock_);
    return records_;
  }

  // Installs the command on a runner, waits for its worker and returns the
  // result; the runner deletes the command.
  static int32_t runToEnd(NetworkCommand* command) {
    CommandRunner runner;
    EXPECT_TRUE(runner.install(command));
    EXPECT_TRUE(runner.hasThread()) << "service commands run on a worker thread";
    for (int i = 0; i < 3000 && !runner.isFinished(); ++i) platform::sleepMs(10);
    EXPECT_TRUE(runner.isFinished());
    const int32_t result = runner.currentResult();
    runner.drop();
    return result;
  }

  ServiceEmulator* emulator = nullptr;

 private:
  WorkRecordTarget* previousTarget_ = nullptr;
  std::mutex recordsLock_;
  std::vector<WorkRecord> records_;
};

}  // namespace brevlin::test
