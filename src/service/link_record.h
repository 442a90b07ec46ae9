// The part of a download that the service's link requests (LINK_GET_DIRECT,
// LINK_GET_BY_ID) read and fill; the download engine's record derives from
// it, so the requests need nothing of the engine.
#pragma once

#include <string>
#include <vector>

#include "framework/transfer_progress.h"

namespace brevlin {

// The status text that a request shows lives in the TransferProgress base.
struct LinkRecord : TransferProgress {
  // Shown for the download: the link when added, then the file name from the
  // service's answer or the URL, finally the name of the written file.
  // Shared with the worker: shared(&LinkRecord::name).
  std::u16string name;
  // The link as the user gave it; the download's key in notifications.
  std::u16string link;
  // Direct links to probe: the service's answer, or the plain URL itself.
  std::vector<std::u16string> candidateLinks;
  std::u16string premiumCode;  // empty: a free download
  std::u16string fileId;       // when given by identifier

  // No field of this part is a resume point (see TransferProgress).
  static bool isResumePoint(std::u16string LinkRecord::*) { return false; }
};

}  // namespace brevlin
