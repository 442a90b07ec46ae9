// The download manager: the queue of downloads, their state machines, the
// user's commands on them and the queue's place in the configuration.
// Everything here runs on the ticking (user interface) thread; each item's
// current command may run on a worker thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "download/download_record.h"
#include "framework/command.h"
#include "framework/transfer_row.h"

namespace brevlin {

class ConfigStore;
struct ServiceAccount;
class DownloadNetwork;

// Download state codes (the factory's codes 1 to 3 belong to upload groups).
enum DownloadState : int32_t {
  kStateResolveLink = 4,  // service link -> name and direct links
  kStateProbe = 5,        // HEAD every direct link
  kStateResolveId = 6,    // file identifier -> name and direct links
  kStateTransfer = 7,     // segment threads into the temporary file
  kStateFinish = 8,       // give the temporary file its name
  kStateTransferFailed = 9,
  kStateNoAnswer = 10,
  kStateDelete = 11,  // delete the temporary file before removal
  kStatePaused = 12,
  kStateResuming = 13,
  kStateCodeRefused = 14,
  kStateLinkRefused = 15,
  kStateNoPoints = 16,
  kStateUnexpected = 17,
  kStateMissing = 18,
  kStateNoRule = 19,
  kStateWaitSlot = 20,  // until the manager gives it a free slot
  kStateRetryPause = 21,
  kStateTimeout = 22,
  kStateLongTimeout = 23,
  kStateNoServers = 24,
  kStateCannotSize = 25,
  kStateCannotOpen = 26,
  kStateReady = 27,  // finished; final
  kStateCodeDropped = 28,
  kStateLimit = 29,
  kStateOldVersion = 30,
  kStateBanned = 31,
  kStateNoRanges = 32,
  kStateNoRoom = 33,      // the file does not fit on the disk; pauses
  kStateFirstBytes = 34,  // the file's first bytes never came whole; retries, then pauses
};

// Results of the download states as the transitions read them (the link
// commands' refusals, the framing's results and the transfer's own).
enum DownloadResult : int32_t {
  kDownloadDone = 1,
  kDownloadNoAnswer = 2,   // a service command got no answer
  kDownloadBadAnswer = 4,  // unexpected answer, or the rename failed
  kDownloadTransferFailed = 5,
  kDownloadNotExists = 6,           // "not exists"
  kDownloadCodeRefused = 7,         // "password", "bad action"
  kDownloadLinkRefused = 8,         // "cheater", "bad link", no direct link with a size
  kDownloadNoPoints = 9,            // "points"
  kDownloadServiceError = 10,       // "error" and any other word
  kDownloadNoServers = 11,          // "no servers"
  kDownloadCannotSize = 12,         // the temporary file cannot be sized
  kDownloadCannotOpen = 13,         // the temporary file cannot be opened
  kDownloadLimit = 14,              // "limit"
  kDownloadOldVersion = 15,         // "old version"
  kDownloadBanned = 16,             // "banned"
  kDownloadNoRanges = 17,           // a server ignored a byte range
  kDownloadNoRoom = 18,             // the file is larger than the free space of its disk, or the disk is full
  kDownloadFirstBytesMissing = 19,  // the file's first bytes never came whole
};

// "transfer failed" for 5; empty for a number without a name.
std::u16string downloadResultName(int32_t result);
// "transfer" for 7; empty for a number that is no state.
std::u16string downloadStateName(int32_t state);

// What the download dialog and the command line ask for.
struct DownloadRequest {
  std::u16string link;
  std::u16string dir;  // with a trailing separator
  std::u16string premiumCode;
  std::u16string accountName;  // empty: no account
  std::u16string fileId;
  bool isServiceLink = false;  // the service page link test
};

// The messages a refusal of the service shows (the limit, a version too
// old, a banned user); the download pauses.
enum DownloadRefusal : int32_t {
  kRefusedLimit = 151,
  kRefusedOldVersion = 152,
  kRefusedBanned = 153,
};

// What happened to a download beside its row.
enum class DownloadChange {
  kAdded,     // queued by addDownload
  kResumed,   // restored from the queue, or resumed by the user
  kStopped,   // paused (by the user or after a failure)
  kFinished,  // reached its final state; it stays in the queue, under its id
};

// How a download left the queue.
enum class DownloadOutcome {
  kRemoved,          // removed by the user before it finished
  kRemovedPaused,    // removed by the user while paused
  kRemovedFinished,  // removed by the user after it finished
  kNoRule,           // left by itself: a state without a rule
};

// What the download manager tells its owner, on the ticking thread, while
// it works: nothing here calls back into the manager.
class DownloadEvents {
 public:
  // The row of a download that is new or changed since its last row.
  virtual void downloadRow(const TransferRow& row) = 0;
  virtual void downloadChanged(uint64_t id, DownloadChange change) = 0;
  // The download is gone; its id names no row from now on.
  virtual void downloadLeft(uint64_t id, DownloadOutcome outcome) = 0;
  // A DownloadRefusal's message.
  virtual void downloadRefused(int32_t message) = 0;

 protected:
  ~DownloadEvents() = default;
};

// How items reach their manager.
class DownloadNetworkCallback {
 public:
  // "download" (as downloadSlots reads it) >= the number of items that are
  // neither waiting for a slot, finished nor paused (the asking item counts
  // as active).
  virtual bool mayStartDownload() = 0;
  // "attempts" > attemptCount + 1.
  virtual bool mayRetry(int32_t attemptCount) = 0;
  // "timeout" seconds in milliseconds.
  virtual int32_t retryDelayMs() = 0;

 protected:
  ~DownloadNetworkCallback() = default;
};

// The upload manager's side: the account of the upload group with that
// account name. Downloads on behalf of an account use a copy of it.
class UploadGroupFinder {
 public:
  // False when no group has that account name.
  virtual bool findGroupAccount(const std::u16string& accountName, ServiceAccount& out) = 0;

 protected:
  ~UploadGroupFinder() = default;
};

class DownloadItem {
 public:
  explicit DownloadItem(DownloadNetwork& manager);
  ~DownloadItem();  // drops the runner first
  DownloadItem(const DownloadItem&) = delete;
  DownloadItem& operator=(const DownloadItem&) = delete;

  // Copies both in and installs the first state.
  void initialize(const ServiceAccount& account, const DownloadRecord& record);

  int32_t state() const { return runner.currentStateCode(); }
  bool isFinished() const { return state() == kStateReady; }
  ServiceAccount& account() { return *account_; }

  // The download's for its whole life, finished or not: rows and commands
  // name it by this.
  const uint64_t id = nextTransferId();
  CommandRunner runner;
  DownloadRecord record;
  bool removeRequested = false;
  // How it leaves once it goes (set by removeDownload).
  DownloadOutcome leaving = DownloadOutcome::kNoRule;
  DownloadNetwork& manager;
  int32_t attemptCount = 0;

  // What the item's last row said: a tick sends a row only when something
  // in it changed since.
  struct RowMark {
    bool sent = false;
    uint64_t progressChanges = 0;  // the record's, its name's included
    int32_t rowKind = 0;
    std::u16string key;
    std::u16string hostName;
  } lastRow;
  // Whether the manager lists the item as unfinished (for the duplicate test
  // of addDownload), and under which link and file identifier.
  bool listed = false;
  std::u16string listedLink;
  std::u16string listedId;

 private:
  std::unique_ptr<ServiceAccount> account_;
};

class DownloadNetwork : public DownloadNetworkCallback {
 public:
  // `uploads` may be null (no upload manager): every download then gets the
  // default account. `events` (may be null: nobody listens) hears of every
  // row and change.
  explicit DownloadNetwork(ConfigStore& config, UploadGroupFinder* uploads = nullptr,
                           DownloadEvents* events = nullptr);
  // Drops every item's runner (stops running transfers and waits for them).
  ~DownloadNetwork();
  DownloadNetwork(const DownloadNetwork&) = delete;
  DownloadNetwork& operator=(const DownloadNetwork&) = delete;

  // The installation identifier and the partner code (may be empty).
  void setIdentity(const std::u16string& appid, const std::u16string& pin);

  // False when the download is already queued.
  bool addDownload(const DownloadRequest& request);
  void loadQueue();
  void saveQueue();

  // Once per timer period (1000 ms), after the upload manager's tick. Sends
  // the row of every unfinished item whose row changed since the last one
  // sent, and gives free slots to waiting items.
  void tick();

  // `wake` is called, from whichever thread, when an item's threaded command
  // has finished; the ticking thread should then call advance() soon. Null
  // turns the calls off. May be set before or while items run.
  void setWakeUp(std::function<void()> wake);
  // On the ticking thread: the transitions of the items whose worker
  // finished since the last advance (each worker names its item), as tick()
  // makes them; no other item is looked at. A slot that became free goes to
  // the first waiting item at once.
  void advance();
  // The worker of item `id` has finished: noted for advance(), then the wake
  // function, if any, is called (any thread).
  void wakeUp(uint64_t id);

  // Each acts on the item with that id; nothing without one.
  void removeDownload(uint64_t id);
  void pauseDownload(uint64_t id);
  void resumeDownload(uint64_t id);
  void setPremiumCode(uint64_t id, const std::u16string& code);
  // The id of the unfinished item with that link (else of the first item
  // with it); 0 without one.
  uint64_t idOf(const std::u16string& link) const;

  size_t count() const { return items_.size(); }
  const std::vector<std::unique_ptr<DownloadItem>>& items() const { return items_; }
  // Every item's row as the views show it, in queue order.
  std::vector<TransferRow> views() const;
  // A number that changes whenever what a restart needs to resume changes:
  // an item's key, its target file, its size, the queue's items. Cheap
  // enough to ask on every tick of a long queue.
  uint64_t resumeStamp() const;
  // True when every item is finished or paused (`paused`: one is paused).
  bool allSettled(bool& paused) const;

  // DownloadNetworkCallback
  // The asking item has no command, so it counts as running.
  bool mayStartDownload() override;
  bool mayRetry(int32_t attemptCount) override;
  int32_t retryDelayMs() override;

  // The first state of a fresh or restored item.
  int32_t firstState(const DownloadItem& item);
  // Replaces the item's command: drop, then install the factory's command.
  // Every state change of a download goes through here (and is traced).
  void switchState(DownloadItem& item, int32_t code);
  // The next state after the item's command finished with (state, result).
  int32_t nextState(DownloadItem& item, int32_t state, int32_t result);

  // Where downloads without an account post their service requests, and
  // the service's host names for the page link test: string resources 100
  // and 101 unless set here.
  std::u16string serviceEndpoint() const;
  std::u16string serviceHosts() const;

  ConfigStore& config;
  UploadGroupFinder* uploads;
  std::u16string appid;
  std::u16string pin;
  std::u16string endpoint;  // empty: string 100
  std::u16string hosts;     // empty: string 101
  // While set, no download takes a slot whatever "download" says: new and
  // restored downloads wait in state 20. Lets a queue be filled and
  // inspected without starting anything.
  bool holdSlots = false;

 private:
  // switchState after a command ended in `from` with `result` and `detail`;
  // `worked`: it was a worker (a timed wait that ends clears no failure).
  void changeState(DownloadItem& item, int32_t code, int32_t from, int32_t result,
                   const std::u16string& detail, bool worked);
  void makeDefaultAccount(ServiceAccount& out) const;
  int32_t resolveState(const DownloadItem& item) const;
  // Items that hold a slot: neither waiting for one, finished nor paused.
  // `waiting`: whether an item waits for a slot.
  int64_t runningCount(bool& waiting) const;
  // Every slot that is free goes to the first waiting item in queue order,
  // so that no more than "download" run at once.
  void startWaiting();
  // The item's row to the events when it changed since the last one.
  void sendRow(DownloadItem& item);
  // The unfinished items by link and by file identifier: addDownload tests
  // for a duplicate without a pass over the whole queue.
  void list(DownloadItem& item);
  void unlist(DownloadItem& item);
  static void countDown(std::unordered_map<std::u16string, int32_t>& map, const std::u16string& key);
  void pause(DownloadItem& item);
  DownloadItem* find(uint64_t id);
  DownloadItem& append();
  // poll: one step of a polled command first (the timer's tick).
  bool tickItem(DownloadItem& item, bool poll);  // true: delete it
  void eraseItems(const std::vector<DownloadItem*>& doomed);

  DownloadEvents& events_;
  std::vector<std::unique_ptr<DownloadItem>> items_;
  std::unordered_map<uint64_t, DownloadItem*> byId_;
  std::unordered_map<std::u16string, int32_t> unfinishedLinks_;
  std::unordered_map<std::u16string, int32_t> unfinishedIds_;
  uint64_t keyChanges_ = 0;  // items listed or unlisted
  std::mutex wakeLock_;      // guards wake_ (the pointer, not the call) and woken_
  std::shared_ptr<std::function<void()>> wake_;
  std::vector<uint64_t> woken_;  // items whose worker finished since the last advance
};

// The row of an item.
TransferRow downloadRow(const DownloadItem& item);

}  // namespace brevlin
