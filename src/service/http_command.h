// The service command: sends an account-signed form on its own worker thread
// and reads the "OK"/"NO" answer. The link and upload-server commands derive
// from it and add their pairs and the reading of the values.
#pragma once

#include <cstdint>
#include <string>

#include "framework/command.h"
#include "framework/tick_timer.h"
#include "framework/transfer_progress.h"
#include "service/link_record.h"

namespace brevlin {

struct ServiceAccount;
struct FtpServerList;

// The commands that talk HTTP for an owner: the service's requests, and the
// download engine's states. The owner's factory binds the state code and the
// context references; any of them may be null.
class HttpCommandBase : public NetworkCommand {
 public:
  void bind(int32_t code, ServiceAccount* acc, FtpServerList* out, LinkRecord* link) {
    stateCode = code;
    account = acc;
    output = out;
    linkRecord = link;
    progress = link;
  }

  ServiceAccount* account = nullptr;
  // Where the upload group's requests put the FTP login and servers.
  FtpServerList* output = nullptr;
  // The download as the link requests see it.
  LinkRecord* linkRecord = nullptr;
  // The cross-thread fields of the record (null when there is no record).
  TransferProgress* progress = nullptr;
};

// A wait of delayMs, then finished with expiryResult: the download's timed
// states and the upload group's pause before it connects again. On its
// first poll it shows its status text and empties the progress text (a
// wait without text leaves both as they are).
class HttpTimedState : public HttpCommandBase {
 public:
  HttpTimedState(int32_t textId, int32_t expiry, uint32_t delayMs)
      : timer(delayMs), statusTextId(textId), expiryResult(expiry) {}
  bool runsOnThread() override { return false; }
  void run() override;

  TickTimer timer;
  int32_t pollCount = 0;
  int32_t statusTextId;  // 0: no text
  int32_t expiryResult;
};

// Results of the framing; "NO" answers leave the code to parseNo.
enum HttpCommandResult : int32_t {
  kServiceDone = 1,       // "OK" with usable values
  kServiceNoAnswer = 2,   // no connection, time-out, broken exchange
  kServiceRefused = 3,    // "NO" to FTP_PASS or FTP_LIST
  kServiceBadAnswer = 4,  // neither "OK" nor "NO", or "OK" with unusable values
};

class HttpCommand : public HttpCommandBase {
 public:
  bool runsOnThread() override { return true; }
  // The account pairs ("login", "pass", "project"), then addFields, posted to
  // account->endpoint; sets result and logs what went wrong.
  void run() override;

  // The command's own pairs, after the account pairs.
  virtual void addFields(std::u16string& form) = 0;
  // The values after "OK"; false when they are unusable.
  virtual bool parseOk(std::u16string rest) = 0;
  // The values after "NO"; sets result.
  virtual void parseNo(std::u16string rest) = 0;

  // The form as sent and the answer as read by the last run, for tests and
  // diagnostics.
  const std::u16string& sentForm() const { return form_; }
  const std::u16string& answer() const { return answer_; }
  // The answer, or why there was none.
  std::u16string failureDetail() const override;

 private:
  int postResult_ = 0;  // the HTTP client's result of the post
  std::u16string form_;
  std::u16string answer_;
};

}  // namespace brevlin
