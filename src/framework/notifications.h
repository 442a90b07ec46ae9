// Notifications from the engines to everything that shows them. Every live
// Poster is registered in one process-wide list; broadcast() hands a
// Notification synchronously to each, on the user interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brevlin {

class UploadGroup;

// The notification codes. The numbers are part of the contract between the
// engines and every receiver; the payload each carries is named beside it.
enum NotificationCode : int32_t {
  kNoteDriveChosen = 1,    // text: the path (explorer)
  kNoteUploadChosen = 2,   // text: a local path to upload
  kNoteUploadAdded = 3,    // upload group: a file was added
  kNoteUploadRow = 4,      // row: an upload file's row, or a delayed path's
  kNoteUploadRemoved = 5,  // text: the source path
  kNoteDownloadAdded = 8,
  kNoteDownloadRow = 9,       // row
  kNoteDownloadRemoved = 10,  // text: the download's key
  kNoteDownloadStopped = 11,
  kNoteDownloadResumed = 12,  // resumed or loaded
  kNoteStoppedRemoved = 13,   // a stopped download was removed
  kNoteFinishedRemoved = 14,  // a finished download was removed
  kNoteAccountSelected = 15,  // text: account key (links view)
  kNoteGroupSelected = 16,    // group
  kNoteGroupChanged = 17,     // group: state changed or account set
  kNoteGroupClosed = 18,      // group
  kNoteLinkAdded = 19,        // group: its newest completed upload
  kNoteGroupRefresh = 20,     // group
  kNoteCommandEnabled = 21,   // value: toolbar command identifier
  kNoteCommandDisabled = 22,  // value: toolbar command identifier
  kNoteLimitRefused = 23,     // the service's limit (message 151)
  kNoteOldVersion = 24,       // the program is too old (message 152)
  kNoteBanned = 25,           // the user is banned (message 153)
};

// Raw state of a row, beside the status text.
enum RowKind : int32_t {
  kRowDownload = 0,
  kRowUpload = 1,
  kRowFinished = 2,  // a finished download
  kRowStopped = 3,   // a paused download or upload
};

// A snapshot of one transfer of either kind: the texts the views show and,
// beside them, the raw numbers a list sorts by and a progress bar shows.
struct TransferRow {
  std::u16string key;   // download: the link (a time token once finished); upload: the source path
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

struct Notification {
  int32_t code = 0;
  std::u16string text;               // empty unless the code carries a text
  const TransferRow* row = nullptr;  // codes 4 and 9
  UploadGroup* group = nullptr;      // codes 16 to 20
  int32_t value = 0;                 // codes 21 and 22

  static Notification withText(int32_t code, std::u16string text) {
    Notification n;
    n.code = code;
    n.text = std::move(text);
    return n;
  }
  static Notification withRow(int32_t code, const TransferRow& row) {
    Notification n;
    n.code = code;
    n.row = &row;
    return n;
  }
  static Notification withGroup(int32_t code, UploadGroup* group) {
    Notification n;
    n.code = code;
    n.group = group;
    return n;
  }
  static Notification withValue(int32_t code, int32_t value) {
    Notification n;
    n.code = code;
    n.value = value;
    return n;
  }
};

class Poster {
 public:
  // Registers this object (once).
  Poster();
  Poster(const Poster&);
  Poster& operator=(const Poster&) { return *this; }
  // Removes it from the registry.
  virtual ~Poster();
  // Base version ignores everything.
  virtual void receive(const Notification& notification);
};

void broadcast(const Notification& notification);
void broadcastCode(int32_t code);
// The registry in registration order (tests and diagnostics).
const std::vector<Poster*>& registeredPosters();

class UploadFile;
struct UploadRecord;

// How an upload group reaches its upload manager. No destructor slot: a pure
// interface implemented by the manager.
class NetworkCallback {
 public:
  virtual void fileChanged(UploadFile* file) = 0;
  virtual void fileRemoved(UploadFile* file) = 0;
  virtual void groupStateChanged(UploadGroup* group) = 0;
  virtual void groupAccountSet(UploadGroup* group) = 0;
  virtual void groupClosed(UploadGroup* group) = 0;
  virtual void linkAdded(UploadGroup* group) = 0;
  virtual void groupRefresh(UploadGroup* group) = 0;
  virtual void lookupDigest(UploadRecord* record) = 0;
  virtual void storeDigest(UploadRecord* record) = 0;
  virtual bool canStartUpload() = 0;
  virtual bool mayRetry(int32_t attempt) = 0;
  virtual int32_t timeoutMs() = 0;
  virtual bool mayRetryAfterTimeout(int32_t count) = 0;
  virtual int32_t digestSpeed() = 0;

 protected:
  ~NetworkCallback() = default;
};

}  // namespace brevlin
