// One transfer as everything above the engines sees it: a snapshot of its
// texts and raw numbers under an id that stays the transfer's for its life.
#pragma once

#include <cstdint>
#include <string>

namespace brevlin {

// Raw state of a row, beside the status text.
enum RowKind : int32_t {
  kRowDownload = 0,
  kRowUpload = 1,
  kRowFinished = 2,  // a finished download
  kRowStopped = 3,   // a paused download or upload
};

// A new transfer id, unique among the downloads and uploads of one run
// (any thread). Never 0.
uint64_t nextTransferId();

// A snapshot of one transfer of either kind: the texts the views show and,
// beside them, the raw numbers a list sorts by and a progress bar shows.
struct TransferRow {
  uint64_t id = 0;      // the transfer's, from nextTransferId(); kept when a download finishes
  std::u16string key;   // download: the link; upload: the source path
  std::u16string path;  // download: the name shown; upload: the source path
  uint64_t size = 0;    // bytes of the whole file, 0 while unknown
  std::u16string statusText;
  std::u16string hostName;      // the account; "?" for an upload waiting for one
  std::u16string progressText;  // speed and times as text
  double percent = 0.0;
  int32_t rowKind = kRowDownload;

  uint64_t doneBytes = 0;    // received or uploaded bytes
  uint64_t speed = 0;        // bytes per second, 0 while not moving
  int64_t secondsLeft = -1;  // -1 while unknown
  int32_t connections = 0;   // open data connections
  int32_t state = 0;         // the engine's state code, 0 with none
  bool upload = false;
  bool paused = false;
  bool finished = false;  // a download that reached its final state
  std::u16string file;    // download: the target path once chosen; upload: the source path
  std::u16string detail;  // what the last failure said (HTTP status, FTP reply, service answer)
};

}  // namespace brevlin
