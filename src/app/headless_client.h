// The headless client: the terminal shell around the client core. It waits
// for the core's timers, for wake-ups from its workers (a pipe), for
// hand-overs from later starts (the instance socket) and for SIGINT or
// SIGTERM, shows the transfers on the terminal and, with --until-done, ends
// when no transfer is left running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/transfer_display.h"
#include "client/client_core.h"

namespace brevlin {

class SingleInstance;

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,           // a normal end; with --until-done: every transfer finished
  kExitUnfinished = 1,   // --until-done: a transfer ended paused or was removed; a second start:
                         // the running client did not confirm the hand-over
  kExitFatal = 2,        // start-up failed ("Fatal error! Please reinstall application.")
  kExitInterrupted = 3,  // --until-done: stopped by a signal before the end
  kExitNotSaved = 4,     // the configuration could not be written at the end
};

struct ClientOptions {
  bool untilDone = false;
  bool trayStart = false;
  bool trace = false;  // --trace: the developer trace, as the "trace" setting
  uint32_t tickMs = ClientCore::kTickMs;
  uint32_t saveMs = ClientCore::kSaveMs;
};

class HeadlessClient : public ClientCoreCallback {
 public:
  // `core` has been started (ClientCore::start) but not created.
  HeadlessClient(ClientCore& core, TransferDisplay& display, SingleInstance* instance, ClientOptions options);
  ~HeadlessClient();
  HeadlessClient(const HeadlessClient&) = delete;
  HeadlessClient& operator=(const HeadlessClient&) = delete;

  // Creates the core with the pending command line, applies this start's
  // own requests and runs until the end. Returns the exit code.
  int run(const std::u16string& pendingCommandLine);

  // A request to apply once the core has been created (this start's own).
  void addStartRequest(std::vector<std::u16string> fields) { startRequests_.push_back(std::move(fields)); }

  // ClientCoreCallback
  void wakeUp() override;
  void report(const CoreReport& report) override;

 private:
  void waitForWork(uint32_t ms);
  bool finished(int& exitCode) const;

  ClientCore& core_;
  TransferDisplay& display_;
  SingleInstance* instance_;
  ClientOptions options_;
  std::vector<std::vector<std::u16string>> startRequests_;
  int wakePipe_[2] = {-1, -1};  // written by workers that finished
  bool woken_ = false;
};

// The stop flag that SIGINT and SIGTERM set.
void installStopSignals();
bool stopSignalled();

}  // namespace brevlin
