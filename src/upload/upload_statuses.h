// The statuses of an upload file, one command each, and their table (see
// uploadStatuses): waiting for the account, the digest, the service's file
// check, the choice of an FTP server, the login, the transfer with restart,
// the registration with the service, the removal of the remote temporary
// file, and the timed waits and displays.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "framework/command.h"
#include "framework/tick_timer.h"
#include "framework/transfer_progress.h"

namespace brevlin {

struct ServiceAccount;
struct FtpServerList;
struct UploadRecord;
class FtpClient;

// Base of every upload status: the context references the factory binds.
class FtpCommand : public NetworkCommand {
 public:
  explicit FtpCommand(int32_t textId = 0) : statusTextId(textId) {}
  // Base begin, then the status text from statusTextId (empty for 0), percent
  // 0 and an empty progress text.
  void begin() override;
  // Base stop, and the FTP client's work (connect, login, listing,
  // transfer, removal) ends at once.
  void stop() override;

  template <class Record>
  void bind(int32_t code, ServiceAccount* acc, FtpServerList* srv, Record* rec, FtpClient* cl) {
    stateCode = code;
    account = acc;
    servers = srv;
    record = rec;
    progress = rec;
    client = cl;
  }

  int32_t statusTextId = 0;
  ServiceAccount* account = nullptr;
  FtpServerList* servers = nullptr;
  UploadRecord* record = nullptr;
  FtpClient* client = nullptr;
  TransferProgress* progress = nullptr;
};

// One row of the status table.
struct UploadStatusRow;
using UploadStatusMaker = FtpCommand* (*)(const UploadStatusRow& row, int32_t argument);

// What follows a status that has ended, where it is one status; the group
// decides the others (UploadGroup::fileFinished).
inline constexpr int32_t kUpFollowDecided = 0;  // by the group's own rule
inline constexpr int32_t kUpFollowRetry = -1;   // the retry series: quick, long, then another server
inline constexpr int32_t kUpFollowReturn = -2;  // the status the record names (returnState)
inline constexpr int32_t kUpFollowStays = -3;   // nothing until the group moves it

struct UploadStatusRow {
  int32_t code;
  const char16_t* name;  // in the trace
  UploadStatusMaker make;
  int32_t textId;        // the status text while current
  uint32_t delayMs;      // a shown status's time; 0 for one that works or ends at once
  int32_t expiryResult;  // a shown status's result when its time is up
  int32_t onSuccess;     // what follows a result above 0
  int32_t onFailure;     // what follows a result of 0 or below
};

// Every status, in code order.
std::span<const UploadStatusRow> uploadStatuses();
// The row of a code; null for a code that is no upload status.
const UploadStatusRow* uploadStatusRow(int32_t code);

// Creates the status of the code's row (null for a code without one), binds
// it with the code and the context references and returns it unowned until
// installed. `argument`: the digest speed for 2, the text of a pause for 14.
FtpCommand* UploadStatusFactory(int32_t code, int32_t argument, ServiceAccount* account,
                                FtpServerList* servers, UploadRecord* record, FtpClient* client);

// Shown for delayMs, then finished with expiryResult; its text comes from
// FtpCommand::begin.
class FtpTimedStatus : public FtpCommand {
 public:
  FtpTimedStatus(int32_t textId, int32_t expiry, uint32_t delayMs)
      : FtpCommand(textId), timer(delayMs), expiryResult(expiry) {}
  bool runsOnThread() override { return false; }
  void run() override {
    if (timer.expired()) result = expiryResult;
  }

  TickTimer timer;
  int32_t expiryResult;
};

// 7, 10, 11, 12, 26: removes the file's temporary file from its FTP server.
class FtpClearStatus : public FtpCommand {
 public:
  explicit FtpClearStatus(int32_t textId) : FtpCommand(textId) {}
  bool runsOnThread() override { return true; }
  void run() override;
};

// 1: the file check without hashing. After a start with a long queue,
// thousands of files wait here for their account at once: their checks run
// one after another on one shared worker instead of on a thread each, and
// the status is polled for the outcome, which the worker writes into
// `result`.
class FtpWaitConnectionStatus : public FtpCommand {
 public:
  FtpWaitConnectionStatus() : FtpCommand(309) {}
  // Takes the check back from the worker, as stop() does.
  ~FtpWaitConnectionStatus() override;
  bool runsOnThread() override { return false; }
  // Hands the check to the shared worker.
  void begin() override;
  // Takes the check back when it has not begun yet; waits for it when it
  // runs. The record is not touched for this status afterwards.
  void stop() override;
  // Nothing: the worker sets the result.
  void run() override {}
  // The check itself, on the shared worker.
  void check();
};

// 2: the file check and the throttled digest.
class FtpMD5Status : public FtpCommand {
 public:
  explicit FtpMD5Status(int32_t digestSpeed) : FtpCommand(306), speed(digestSpeed) {}
  bool runsOnThread() override { return true; }
  void run() override;
  int32_t speed;
};

// 3: picks a server at random from those not used yet.
class FtpSelectServerStatus : public FtpCommand {
 public:
  FtpSelectServerStatus() : FtpCommand(307) {}
  bool runsOnThread() override { return false; }
  void run() override;
};

// 4: forgets the server, the temporary file and the sizes.
class FtpResetServerStatus : public FtpCommand {
 public:
  FtpResetServerStatus() : FtpCommand(319) {}
  bool runsOnThread() override { return false; }
  void run() override;
};

// 5: FILE_CHECK. 3 held (link set), 2 not held, -2 unusable, -1 failed.
class FtpCheckFileStatus : public FtpCommand {
 public:
  FtpCheckFileStatus() : FtpCommand(300) {}
  bool runsOnThread() override { return true; }
  void run() override;
};

// 6: the FTP login.
class FtpConnectStatus : public FtpCommand {
 public:
  FtpConnectStatus() : FtpCommand(307) {}
  bool runsOnThread() override { return true; }
  void begin() override;
  void run() override;
};

// 8: the transfer from the size the server shows for the copy (SIZE, else
// the listing). Once the whole file has gone out, the copy must show the
// local size; otherwise the result is kUploadBadCopy.
class FtpUploadingStatus : public FtpCommand {
 public:
  FtpUploadingStatus() : FtpCommand(308) {}
  bool runsOnThread() override { return true; }
  void begin() override;
  void run() override;
  // For kUploadBadCopy: what the server showed and what was sent.
  std::u16string failureDetail() const override;

 private:
  bool copyShown_ = false;
  uint64_t copyBytes_ = 0;
  uint64_t fileBytes_ = 0;
};

// 9: FTP_PROCESS_NEW_FILE. 1 accepted (link set), -1 refused or failed, -2 unusable.
class FtpSaveDBFileStatus : public FtpCommand {
 public:
  FtpSaveDBFileStatus() : FtpCommand(305) {}
  bool runsOnThread() override { return true; }
  void run() override;
};

// 13 queued, 14 paused (with its own text or the one that says why the
// engine paused the file), 25 terminated: finished at once.
class FtpAtOnceStatus : public FtpCommand {
 public:
  explicit FtpAtOnceStatus(int32_t textId) : FtpCommand(textId) {}
  bool runsOnThread() override { return false; }
  void run() override { result = 1; }
};

// 15 and 16: wait record.delayMs, then finish with record.returnState.
class FtpRecordDelayStatus : public FtpCommand {
 public:
  explicit FtpRecordDelayStatus(int32_t textId) : FtpCommand(textId) {}
  bool runsOnThread() override { return false; }
  void begin() override;
  void run() override;
  TickTimer timer;
};

// Gives the record a temporary name on the server (a new unique identifier
// followed by ".brevlin") unless it has one. False when no identifier can
// be made.
bool nameRemoteTemporary(UploadRecord& record);

// The FTP connection of statuses 6 to 12: passive data connections, the
// login with the group's FTP login. 0 or the client's error code.
int ftpLogin(FtpCommand& status);

// The work of FtpClearStatus: removes the file's temporary file from its FTP
// server (when it has one there) and forgets it; 1.
int32_t clearRemoteTemporary(FtpCommand& status);

}  // namespace brevlin
