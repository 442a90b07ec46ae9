// The short commands of the download state machine: giving the finished
// file its name, deleting the temporary file before removal, and the final
// state of a finished download.
#pragma once

#include <string>

#include "framework/command.h"

namespace brevlin {

// State 8: moves the temporary file to the target; when that fails, to the
// folder + time token + the name's extension. 1, or 4 when neither worked.
class HttpDownloadFinish : public HttpCommandBase {
 public:
  static constexpr int32_t kStatusText = 328;
  bool runsOnThread() override { return true; }
  void run() override;
  // Milliseconds waited before the rename. On Windows a scanner may still
  // hold the just-closed file; elsewhere the transfer closed it and nothing
  // else has it open.
#ifdef _WIN32
  uint32_t settleMs = 500;
#else
  uint32_t settleMs = 0;
#endif
};

// State 11: deletes the temporary file (a missing one is no error); 1.
class HttpDownloadStop : public HttpCommandBase {
 public:
  static constexpr int32_t kStatusText = 315;
  bool runsOnThread() override { return true; }
  void run() override;
};

// State 27: shows the finished download; never ends.
class HttpReady : public HttpCommandBase {
 public:
  static constexpr int32_t kStatusText = 331;
  bool runsOnThread() override { return false; }
  void run() override;

 private:
  bool shown_ = false;
};

// The service's commands of the factory (link resolution, codes 4 and 6;
// the upload group's codes 1 to 3); null for any other code.
HttpCommandBase* makeServiceState(int32_t code);

// The extension of a file name: the text after its last ".", or nothing.
std::u16string fileExtension(const std::u16string& name);

}  // namespace brevlin
