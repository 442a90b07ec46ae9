// The base of the download engine's own states: an HTTP command that also
// holds the whole download record (the link requests see only its
// LinkRecord part).
#pragma once

#include <cstdint>

#include "download/download_record.h"
#include "service/http_command.h"

namespace brevlin {

class DownloadCommand : public HttpCommandBase {
 public:
  // The factory's binding for the download's own states.
  void bind(int32_t code, ServiceAccount* acc, FtpServerList* out, DownloadRecord* rec) {
    HttpCommandBase::bind(code, acc, out, rec);
    record = rec;
  }

  DownloadRecord* record = nullptr;
};

}  // namespace brevlin
