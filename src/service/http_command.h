// The service command: sends an account-signed form on its own worker thread
// and reads the "OK"/"NO" answer. The link and upload-server commands derive
// from it and add their pairs and the reading of the values.
#pragma once

#include <cstdint>
#include <string>

#include "framework/command.h"

namespace brevlin {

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
