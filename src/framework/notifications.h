// Notifications from the engines to everything that shows them. Every live
// Poster is registered in one process-wide list; broadcast() hands a
// Notification synchronously to each, on the user interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brevlin {

struct Notification {
  int32_t code = 0;
  std::u16string text;        // empty unless the code uses it
  void* reference = nullptr;  // an object of the sender, or a small number
};

// A snapshot of one transfer, sent with codes 4 (uploads) and 9 (downloads).
struct TransferRow {
  std::u16string key;
  std::u16string path;
  uint64_t size = 0;
  std::u16string statusText;
  std::u16string hostName;
  std::u16string progressText;
  double percent = 0.0;
  int32_t rowKind = 0;  // 0 download, 1 upload, 2 finished download, 3 paused or stopped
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
class UploadGroup;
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
