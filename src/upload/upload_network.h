// The upload manager: one UploadGroup per service account with its queued
// UploadFiles, the admission of queued files under the "upload" limit, each
// group's connection to the service (FTP login, then FTP servers), the status
// machine of every file, the delayed paths of files queued before their
// account was there, the queue's persistence and the digest cache. Everything
// here runs on the user interface thread; worker threads live only inside
// the current commands of the group and file runners.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "framework/command.h"
#include "framework/transfer_row.h"
#include "net/ftp_client.h"
#include "service/ftp_server_list.h"
#include "service/service_account.h"
#include "upload/file_digest.h"
#include "upload/upload_record.h"

namespace brevlin {

// Group states.
enum UploadGroupState : int32_t {
  kGroupIdle = 0,
  kGroupConnecting = 1,
  kGroupConnected = 2,
  kGroupClosing = 3,
  kGroupRetrying = -1,
  kGroupRefused = -2,
  kGroupBadAnswer = -3,
};

// Upload state codes.
enum UploadStateCode : int32_t {
  kUpWaitConnection = 1,
  kUpDigest = 2,
  kUpSelectServer = 3,
  kUpResetServer = 4,
  kUpFileCheck = 5,
  kUpConnect = 6,
  kUpClearChanged = 7,
  kUpTransfer = 8,
  kUpRegister = 9,
  kUpClearHeld = 10,
  kUpClearCancelled = 11,
  kUpClearExhausted = 12,
  kUpQueued = 13,
  kUpPaused = 14,
  kUpRestart = 15,
  kUpTimeout = 16,
  kUpShowHeld = 17,
  kUpShowUnreadable = 18,
  kUpShowNoServer = 19,
  kUpShowEmpty = 22,
  kUpShowChanged = 24,
  kUpTerminate = 25,
  // Removes the copy of a file whose copies the server keeps showing at
  // another size, then pauses the file with kBadCopyText.
  kUpClearBadCopy = 26,
};

// A file sent whole this many times without the server showing a copy of
// its size is paused: sending it again would not end.
inline constexpr int32_t kMaxBadCopies = 3;
// The status of a file paused so.
inline constexpr int32_t kBadCopyText = 345;

// Results of the upload statuses as the transitions read them (the digest's
// own are DigestResult).
enum UploadResult : int32_t {
  kUploadDone = 1,
  kUploadNotHeld = 2,     // FILE_CHECK: the service does not hold the file
  kUploadHeld = 3,        // FILE_CHECK: it does; the link came at once
  kUploadFailed = -1,     // no answer, a refusal, an FTP failure
  kUploadBadAnswer = -2,  // an answer that is neither "OK" nor "NO"
  kUploadBadCopy = -3,    // the whole file went out, the server shows its copy at another size
};

// "held" for 3; empty for a number without a name. The digest's results
// are named for the digest states.
std::u16string uploadResultName(int32_t state, int32_t result);
// The links view's names of a group state.
std::u16string groupResultName(int32_t result);
// "connect" for 6; empty for a number that is no state.
std::u16string uploadStateName(int32_t state);
// "connected" for 2; empty for a number that is no group state.
std::u16string groupStateName(int32_t state);

// Service commands of a group's runner.
enum GroupCommandCode : int32_t {
  kGroupGetPassword = 1,
  kGroupGetServers = 2,
  kGroupWaitReconnect = 3,
};

class UploadGroup;
class UploadFile;

// A group as the manager's owner sees it: a copy taken when it changed.
struct UploadGroupSnapshot {
  std::u16string key;  // the account key
  int32_t state = kGroupIdle;
  std::u16string project;  // the account's project: what a connected group shows
};

// How a file or a path waiting for its account left the uploads.
enum class UploadOutcome {
  kLinked,      // the service returned its link
  kUnfinished,  // cancelled, or ended without a link
  kDropped,     // a path that waited for its account, removed
};

// What the upload manager tells its owner, on the ticking thread, while it
// works: nothing here calls back into the manager.
class UploadEvents {
 public:
  // The row of a file (or of a path waiting for its account) that is new or
  // changed since its last row.
  virtual void uploadRow(const TransferRow& row) = 0;
  // A file joined a group (queued, restored, or a waiting path adopted).
  virtual void uploadAdded(uint64_t id) = 0;
  // The file or path is gone; its id names no row from now on.
  virtual void uploadLeft(uint64_t id, UploadOutcome outcome) = 0;
  // A group is new, its account was set or its state changed.
  virtual void groupChanged(const UploadGroupSnapshot& group) = 0;
  // A closed group has gone with its last file.
  virtual void groupClosed(const UploadGroupSnapshot& group) = 0;
  // A file's link came back (the group's newest completed upload).
  virtual void linkAdded(const UploadGroupSnapshot& group, const CompletedUpload& link) = 0;

 protected:
  ~UploadEvents() = default;
};

// How an upload group reaches its upload manager. No destructor slot: a pure
// interface implemented by the manager.
class NetworkCallback {
 public:
  virtual void fileChanged(UploadFile* file) = 0;
  virtual void fileRemoved(UploadFile* file) = 0;
  virtual void fileAdded(UploadFile* file) = 0;
  virtual void groupStateChanged(UploadGroup* group) = 0;
  virtual void groupAccountSet(UploadGroup* group) = 0;
  virtual void groupClosed(UploadGroup* group) = 0;
  virtual void linkAdded(UploadGroup* group) = 0;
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

class UploadFile {
 public:
  // `id`: the transfer id it takes over (a path that waited for its
  // account); 0 for a new one.
  explicit UploadFile(uint64_t takenId = 0) : id(takenId ? takenId : nextTransferId()) {}
  // Drops the current status first: its worker uses the record and client.
  ~UploadFile() { runner.drop(); }
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  int32_t state() const { return runner.currentStateCode(); }

  int32_t attempts = 0;
  int32_t timeoutRetries = 0;
  // Whole sends whose copy the server showed at another size.
  int32_t badCopies = 0;
  CommandRunner runner;
  UploadRecord record;
  FtpClient client;
  // The account the current status reads on its worker: the group's,
  // copied when the status is installed (no worker of the file runs then),
  // so connecting the account again never changes it under a worker.
  ServiceAccount account;
  // Whether the group counts the file among the waiting ones (1, 13, 14).
  bool countedWaiting = false;
  // What the row sent last was made from: a row is sent only when its
  // record, state or pause changed.
  uint64_t rowChanges = 0;
  int32_t rowState = 0;
  int32_t rowPaused = 0;
  bool rowSent = false;
  // The file's transfer id, unique among the transfers of one run: rows and
  // commands name it by this, and a stamp tells a new file from an old one
  // at the same place.
  const uint64_t id;
  // The service returned its link.
  bool linked = false;
};

class UploadGroup {
 public:
  explicit UploadGroup(NetworkCallback& manager);
  // Drops the service command, then every file (each waits for its worker).
  ~UploadGroup();
  UploadGroup(const UploadGroup&) = delete;
  UploadGroup& operator=(const UploadGroup&) = delete;

  void setAccount(const ServiceAccount& account, bool autoConnect);
  // For good: the service command ends (a wait at once, a request once it
  // returns) and none follows, the files are cancelled, no path is taken
  // in; the group goes once its last file has. Connecting the account
  // again (setAccount with autoConnect) is the only way back.
  void close();
  // False when refused (closing, or the path is already queued here). `id`:
  // the transfer id the file takes over (0 a new one).
  bool addPath(const std::u16string& path, uint64_t id = 0);
  void addRecord(const UploadRecord& record, uint64_t id = 0);
  void cancelFile(size_t index);
  void tick();

  size_t fileCount() const { return files.size(); }
  UploadFile* fileAt(size_t index) const { return index < files.size() ? files[index].get() : nullptr; }
  int32_t findFile(const std::u16string& path) const;
  // Files whose state is 1, 13 or 14.
  int32_t countWaiting() const;
  size_t completedCount() const { return completed.size(); }
  const CompletedUpload* completedAt(size_t index) const {
    return index < completed.size() ? &completed[index] : nullptr;
  }

  // 1 FTP_PASS, 2 FTP_LIST, 3 the 10 s wait before a reconnection.
  void startServiceCommand(int32_t code);
  // Every state change of a file goes through here (and is traced).
  void switchFileState(UploadFile& file, int32_t code, int32_t argument);
  // Every change of the group's state goes through here (and is traced),
  // then groupStateChanged unless `notify` is false.
  void setState(int32_t next, int32_t result = 0, const std::u16string& detail = {}, bool notify = true);
  // On the ticking thread after a wake-up: the service command and the
  // files named in `woken` whose worker has finished take their next step,
  // as tick() would; when the group's own command was named, every file
  // is looked at (files wait while the group asks the service). Timed
  // statuses keep their pace. True when a file moved on or left, or the
  // group's command ended.
  bool advance(const std::vector<uint64_t>& woken);
  // Queued files start while the "upload" limit allows.
  void admitQueued();
  // Called (any thread) when a worker of this group has finished, with its
  // subject: a file's id, or `serial` for the group's service command.
  std::function<void(uint64_t subject)> onWorkerDone;
  // Names the group's service command in wake-ups; drawn from the transfer
  // ids, so it never names a file.
  const uint64_t serial = nextTransferId();
  // The transitions after a finished status (not 13, 14 or 25).
  void fileFinished(UploadFile& file, int32_t code, int32_t result);

  const std::u16string& accountKey() const { return account.accountName; }
  UploadGroupSnapshot snapshot() const { return {account.accountName, state, account.project}; }

  int32_t state = kGroupIdle;
  // Read and written on the ticking thread only; workers get copies.
  ServiceAccount account;
  FtpServerList servers;
  std::vector<std::unique_ptr<UploadFile>> files;
  std::vector<CompletedUpload> completed;
  CommandRunner runner;
  NetworkCallback& manager;

 private:
  void serviceFinished(int32_t code, int32_t result);
  void tickFiles();
  // One file's step; true when it was removed (index stays).
  bool stepFile(size_t index, bool poll);
  std::function<void()> workerDone(uint64_t subject);
  // The file's step loop of advance(); true when it was removed.
  bool advanceFile(size_t index, bool& moved);
  // The copy of `account` the group's service command reads on its worker.
  ServiceAccount commandAccount_;
  void retry(UploadFile& file, int32_t resume);
  void complete(UploadFile& file);
  // Keeps waiting_ as a file's status changes: every status is installed
  // by switchFileState, and a file leaves only from status 25.
  void noteWaiting(UploadFile& file, bool waiting);
  // Files whose state is 1, 13 or 14.
  int32_t waiting_ = 0;
};

class Network : public NetworkCallback {
 public:
  // `events` (may be null: nobody listens) hears of every row and group.
  explicit Network(UploadEvents* events = nullptr);
  // Deletes every group (each waits for its workers).
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  void setStore(ConfigStore& store) { store_ = &store; }
  // While set, no upload takes a slot whatever "upload" says: queued files
  // stay queued. Lets a queue be filled and inspected without sending.
  bool holdSlots = false;

  // The digest cache file (string 102) beside the configuration file.
  bool loadDigestCache();
  bool saveDigestCache();
  DigestCache& digestCache() { return digestCache_; }

  // Writes the queue into the store. A file whose local path the store
  // cannot keep as it is (a line break in a name) is left out, as a whole,
  // and its path returned: the caller reports it. Files of a closing group
  // are not written.
  std::vector<std::u16string> saveQueue();
  void loadQueue();
  void eraseQueue();

  void tick();
  // `wake` is called, from whichever thread, when a worker of a group or a
  // file has finished; the ticking thread should then call advance() soon.
  // Null turns the calls off.
  void setWakeUp(std::function<void()> wake);
  void wakeUp(uint64_t subject);
  // On the ticking thread: the finished workers named since the last call
  // take their next step at once, and a freed slot starts the next queued
  // file.
  void advance();
  // Every file's row (and every delayed path's), in group and queue order.
  std::vector<TransferRow> views() const;
  // A number that changes whenever what a restart needs to resume changes:
  // a file's temporary name, server or digest, the queued files. Cheap
  // enough to ask on every tick of a long queue.
  uint64_t resumeStamp() const;
  int32_t addOrUpdateGroup(const ServiceAccount& account, bool autoConnect);
  void closeGroup(const std::u16string& accountKey);
  size_t groupCount() const { return groups_.size(); }
  UploadGroup* groupAt(int64_t index) const;
  int32_t findGroup(const std::u16string& accountKey) const;

  void addFile(const std::u16string& path, const std::u16string& accountKey);
  void removeFile(const std::u16string& path);
  const std::vector<std::u16string>& delayedPaths() const { return delayed_; }

  // NetworkCallback
  void fileChanged(UploadFile* file) override;
  void fileRemoved(UploadFile* file) override;
  void fileAdded(UploadFile* file) override;
  void groupStateChanged(UploadGroup* group) override;
  void groupAccountSet(UploadGroup* group) override;
  void groupClosed(UploadGroup* group) override;
  void linkAdded(UploadGroup* group) override;
  void lookupDigest(UploadRecord* record) override;
  void storeDigest(UploadRecord* record) override;
  bool canStartUpload() override;
  bool mayRetry(int32_t attempt) override;
  int32_t timeoutMs() override;
  bool mayRetryAfterTimeout(int32_t count) override;
  int32_t digestSpeed() override;

  // The snapshot row of a file (without its id and state).
  static TransferRow rowOf(const UploadRecord& record);

 private:
  int32_t setting(const char16_t* key) const;
  // The store the engines' settings are read from (core/settings.h).
  const ConfigStore& settings() const;
  void removeClosedGroups();

  ConfigStore* store_ = nullptr;
  DigestCache digestCache_;
  std::vector<std::unique_ptr<UploadGroup>> groups_;
  std::vector<int32_t> closedGroups_;
  UploadEvents& events_;
  std::vector<std::u16string> delayed_;
  std::vector<uint64_t> delayedIds_;  // beside delayed_: each path's transfer id
  std::mutex wakeLock_;  // guards wake_ (the pointer, not the call) and woken_
  std::shared_ptr<std::function<void()>> wake_;
  std::vector<uint64_t> woken_;  // subjects of the workers that finished
};

}  // namespace brevlin
