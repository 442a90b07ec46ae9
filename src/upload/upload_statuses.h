// The statuses of an upload file, one command each (see UploadStatusFactory
// for the codes): waiting for the account, the digest, the service's file
// check, the choice of an FTP server, the login, the transfer with restart,
// the registration with the service, the removal of the remote temporary
// file, and the timed waits and displays.
#pragma once

#include <cstdint>
#include <string>

#include "framework/command.h"
#include "framework/tick_timer.h"

namespace brevlin {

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

// 13 queued, 14 paused, 25 terminated: finished at once.
template <int32_t StatusTextId>
class FtpAtOnceStatus : public FtpCommand {
 public:
  FtpAtOnceStatus() : FtpCommand(StatusTextId) {}
  bool runsOnThread() override { return false; }
  void run() override { result = 1; }
};
using FtpDelayStatus = FtpAtOnceStatus<318>;
using FtpTerminateStatus = FtpAtOnceStatus<301>;

// 14: paused, shown with 335 or with the text that says why the engine
// paused the file.
class FtpPauseStatus : public FtpCommand {
 public:
  explicit FtpPauseStatus(int32_t statusText = 335) : FtpCommand(statusText) {}
  bool runsOnThread() override { return false; }
  void run() override { result = 1; }
};

// 15 and 16: wait record.delayMs, then finish with record.returnState.
template <int32_t StatusTextId>
class FtpRecordDelayStatus : public FtpCommand {
 public:
  FtpRecordDelayStatus() : FtpCommand(StatusTextId) {}
  bool runsOnThread() override { return false; }
  void begin() override;
  void run() override;
  TickTimer timer;
};
using FtpRestartCmdStatus = FtpRecordDelayStatus<319>;
using FtpTimeoutStatus = FtpRecordDelayStatus<320>;

// Gives the record a temporary name on the server (a new unique identifier
// followed by ".brevlin") unless it has one. False when no identifier can
// be made.
bool nameRemoteTemporary(UploadRecord& record);

// The FTP connection of statuses 6 to 12: passive data connections, the
// login with the group's FTP login. 0 or the client's error code.
int ftpLogin(FtpCommand& status);

}  // namespace brevlin
