#include "framework/command.h"

namespace brevlin {

void NetworkCommand::begin() {
  result = 0;
  stopRequested = 0;
  stopSignal.reset();
}

void NetworkCommand::stop() {
  stopRequested = 1;
  stopSignal.stop();
}

bool CommandRunner::install(NetworkCommand* command, std::function<void()> whenDone) {
  // Owners drop before they install; a command still held is not orphaned.
  drop();
  if (!command) return false;
  current_ = command;
  command->begin();
  if (command->runsOnThread()) {
    workDone_ = false;
    // Without a thread the command stays current; poll() then runs it here.
    return thread_.start(
        [this, command, whenDone = std::move(whenDone)] {
          command->run();
          workDone_ = true;
          if (whenDone) whenDone();
        },
        platform::ThreadPriority::Idle);
  }
  command->run();
  return true;
}

void CommandRunner::poll() {
  if (current_ && !thread_.hasHandle()) current_->run();
}

bool CommandRunner::isFinished() const {
  if (thread_.hasHandle()) return workDone_;
  if (current_) return current_->result != 0;
  return true;
}

int32_t CommandRunner::currentStateCode() const { return current_ ? current_->stateCode : 0; }

int32_t CommandRunner::currentResult() const { return current_ ? current_->result.load() : 0; }

void CommandRunner::drop() {
  if (!current_) return;
  current_->stop();
  thread_.join();
  delete current_;
  current_ = nullptr;
}

}  // namespace brevlin
