// Command objects: every state of a transfer owner is one command, run either
// once on a worker thread or polled once per tick of the transfer timer. The
// owner reads (stateCode, result) when the command has finished and has a
// factory create the next one. The commands of the engines, their records
// and their factories live with the engines; this is only the command and
// its runner.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/resources.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace brevlin {

// Texts of string resources by number: the one lookup, loadString() of the
// resource module (or of a test's text table).
inline std::u16string loadResourceString(int32_t id) { return loadString(static_cast<unsigned>(id)); }

class NetworkCommand {
 public:
  virtual ~NetworkCommand() = default;
  // True: the runner executes run() once on a worker thread of its own.
  virtual bool runsOnThread() = 0;
  // Threaded: the whole work, which sets result before it returns.
  // Polled: one step, which sets result once done.
  virtual void run() = 0;
  // Called once by the runner before the first run().
  virtual void begin();
  // Called by the runner before it waits for the worker thread.
  virtual void stop();
  // What made the command fail (an HTTP status, an FTP reply, the service's
  // answer), for the status tooltip and the developer trace; empty when
  // nothing failed or nothing is known. Read by the ticking thread once the
  // command has finished.
  virtual std::u16string failureDetail() const { return {}; }

  // The code under which the factory created the command.
  int32_t stateCode = 0;
  // 0 while running; any other value is the outcome. Written by the worker,
  // read by the ticking thread.
  std::atomic<int32_t> result{0};
  // Set once by stop(), read repeatedly by long-running work.
  std::atomic<int32_t> stopRequested{0};
  // Stopped together with stopRequested: the socket waits of the work end
  // at once, however silent the peer is.
  platform::StopSignal stopSignal;
};

// Holds at most one command: installs it, polls it, tells when it finished and
// drops it. Used on the ticking (user interface) thread only.
class CommandRunner {
 public:
  CommandRunner() = default;
  ~CommandRunner() { drop(); }
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Takes ownership. Null: false, runner left empty. Threaded: begin, start the
  // worker at idle priority; false (command kept, no thread) when it cannot be
  // started. Polled: begin and the first run at once.
  // `whenDone` (threaded only) is called on the worker once run() has
  // returned, when isFinished() already says so: the owner's ticking thread
  // can take the next step at once instead of on its next tick.
  bool install(NetworkCommand* command, std::function<void()> whenDone = nullptr);
  // One step of a polled command; nothing for a threaded one.
  void poll();
  bool isFinished() const;
  bool hasCommand() const { return current_ != nullptr; }
  int32_t currentStateCode() const;
  int32_t currentResult() const;
  // Stop, wait for the worker without a time limit, delete the command.
  void drop();

  NetworkCommand* current() const { return current_; }
  bool hasThread() const { return thread_.hasHandle(); }

 private:
  NetworkCommand* current_ = nullptr;
  platform::Thread thread_;
  // Set by the worker when run() has returned; the thread itself ends a
  // moment later (drop waits for it).
  std::atomic<bool> workDone_{false};
};

}  // namespace brevlin
