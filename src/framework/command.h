// Command objects: every state of a transfer owner is one command, run either
// once on a worker thread or polled once per tick of the transfer timer. The
// owner reads (stateCode, result) when the command has finished and has a
// factory create the next one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/resources.h"
#include "framework/tick_timer.h"
#include "framework/transfer_progress.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace brevlin {

// Records the commands work on; they belong to the engines.
struct ServiceAccount;
struct FtpServerList;
struct DownloadRecord;
struct LinkRecord;
struct UploadRecord;
class FtpClient;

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

// Download states, download workers and service requests.
class HttpCommandBase : public NetworkCommand {
 public:
  // The factory's step 3: the code and the context references. The record
  // type must derive from TransferProgress.
  template <class Record>
  void bind(int32_t code, ServiceAccount* acc, FtpServerList* out, Record* rec) {
    stateCode = code;
    account = acc;
    output = out;
    record = rec;
    linkRecord = rec;
    progress = rec;
  }
  void bind(int32_t code, ServiceAccount* acc, FtpServerList* out, std::nullptr_t) {
    stateCode = code;
    account = acc;
    output = out;
    record = nullptr;
    linkRecord = nullptr;
    progress = nullptr;
  }

  ServiceAccount* account = nullptr;
  FtpServerList* output = nullptr;
  DownloadRecord* record = nullptr;
  // The same record as the service's link requests see it (service/link_record.h).
  LinkRecord* linkRecord = nullptr;
  // The cross-thread fields of `record` (null when there is no record).
  TransferProgress* progress = nullptr;
};

class FtpCommandBase : public NetworkCommand {
 public:
  template <class Record>
  void bind(int32_t code, ServiceAccount* acc, FtpServerList* srv, Record* rec, FtpClient* cl) {
    stateCode = code;
    account = acc;
    servers = srv;
    record = rec;
    progress = rec;
    client = cl;
  }

  ServiceAccount* account = nullptr;
  FtpServerList* servers = nullptr;
  UploadRecord* record = nullptr;
  FtpClient* client = nullptr;
  TransferProgress* progress = nullptr;
};

// Base of every upload status.
class FtpCommand : public FtpCommandBase {
 public:
  explicit FtpCommand(int32_t textId = 0) : statusTextId(textId) {}
  // Base begin, then the status text from statusTextId (empty for 0), percent
  // 0 and an empty progress text.
  void begin() override;
  // Base stop, and the FTP client's work (connect, login, listing,
  // transfer, removal) ends at once. Defined by the upload engine.
  void stop() override;

  int32_t statusTextId = 0;
};

// Polled download state shown for delayMs, then finished with expiryResult.
template <int32_t StatusTextId, int32_t ExpiryResult, uint32_t DelayMs>
class HttpStateT : public HttpCommandBase {
 public:
  bool runsOnThread() override { return false; }
  void run() override {
    if (pollCount == 0 && progress) {
      progress->setStatusText(loadResourceString(StatusTextId));
      progress->setProgressText(u"");
    }
    if (timer.expired()) result = ExpiryResult;
    ++pollCount;
  }

  TickTimer timer{DelayMs};
  int32_t pollCount = 0;
};

// Polled upload status shown for delayMs; its text comes from FtpCommand::begin.
template <int32_t StatusTextId, int32_t ExpiryResult, uint32_t DelayMs>
class FtpStatusT : public FtpCommand {
 public:
  FtpStatusT() : FtpCommand(StatusTextId) {}
  bool runsOnThread() override { return false; }
  void run() override {
    if (timer.expired()) result = ExpiryResult;
  }

  TickTimer timer{DelayMs};
};

// The work of FtpClearTStatus: removes the file's temporary file from its FTP
// server and returns the status result. Defined by the upload engine.
int32_t clearRemoteTemporary(FtpCommand& status);

// Threaded upload status that removes the remote temporary file.
template <int32_t StatusTextId>
class FtpClearTStatus : public FtpCommand {
 public:
  FtpClearTStatus() : FtpCommand(StatusTextId) {}
  bool runsOnThread() override { return true; }
  void run() override { result = clearRemoteTemporary(*this); }
};

// A wait without status text; result 1 after the delay.
class HttpRestoreConnection : public HttpCommandBase {
 public:
  explicit HttpRestoreConnection(uint32_t delayMs) : timer(delayMs) {}
  bool runsOnThread() override { return false; }
  void run() override;

  TickTimer timer;
  int32_t pollCount = 0;
};

// A wait with status text 320; result 1 after the delay.
class HttpTimeout : public HttpCommandBase {
 public:
  static constexpr int32_t kStatusTextId = 320;
  explicit HttpTimeout(uint32_t delayMs) : timer(delayMs) {}
  bool runsOnThread() override { return false; }
  void run() override;

  TickTimer timer;
  int32_t pollCount = 0;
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

// The factories of the two engines, defined with them. Each creates the class
// registered for the code (null for a code without one), binds it with the
// code and the context references and returns it unowned until installed.
HttpCommandBase* DownloadStateFactory(int32_t code, int32_t argument, ServiceAccount* account,
                                      FtpServerList* output, DownloadRecord* record);
FtpCommand* UploadStatusFactory(int32_t code, int32_t argument, ServiceAccount* account,
                                FtpServerList* servers, UploadRecord* record, FtpClient* client);

}  // namespace brevlin
