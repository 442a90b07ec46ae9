// The client's core, the same under every shell (the Windows main window,
// the headless terminal client): it owns the configuration, the language
// library, both transfer managers, the accounts' upload groups, the work
// statistics log and the developer trace. It does the start-up order, ticks
// uploads then downloads, takes wake-ups from worker threads and advances
// on the ticking thread, saves at the save points in the save order, turns
// forwarded command lines into downloads and uploads, applies account
// changes and keeps the transfer rows. A shell drives it from one thread:
// start(), create(), then tick() every kTickMs, saveIfChanged() every
// kSaveMs, advance() after each wake-up, and saveEverything() at the end.
//
// The managers tell the core what happens (DownloadEvents, UploadEvents):
// it keeps the one row model and how each transfer ended, and queues what
// the shell should hear. The queue goes to the shell's callback when the
// call that filled it (a tick, an advance, a command) returns, never from
// inside an engine's loop; a shell reads the core and commands it by
// transfer id (pause(), resume(), remove(), showAccount()).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "channels/trace_log.h"
#include "channels/work_log.h"
#include "client/client_reports.h"
#include "client/client_updates.h"
#include "client/shutdown_watch.h"
#include "client/transfer_rows.h"
#include "core/config_store.h"
#include "core/language_list.h"
#include "core/resources.h"
#include "core/settings.h"
#include "framework/transfer_row.h"
#include "service/account_list.h"
#include "upload/upload_record.h"

namespace brevlin {

class DownloadNetwork;
class Network;
class Registration;
class UploadGroup;
struct StartArguments;
class CoreGroupFinder;
class CoreEngineEvents;
class DownloadEvents;
class UploadEvents;
struct UploadGroupSnapshot;

// Something the user should read: what a shell shows as a line or a
// message box (or leaves alone).
struct CoreReport {
  enum Kind {
    kQueued,         // subject: the link; text: the folder
    kAlreadyQueued,  // subject: the link; text: the folder
    kWaitingForAny,  // subject: the path; no account named, none connected
    kWaitingFor,     // subject: the path; text: the account it waits for
    kGroupState,     // subject: the account key; text: the state's text; value: the state
    kGroupClosed,    // subject: the account key
    kUploaded,       // subject: the file name; text: the link
    kRefused,        // value: message 151, 152 or 153; text: its text
    kNotSaved,       // subject: what was left out of a file (it would not read back); text: the file
    kSaveFailing,  // subject: the file's path; value: 1 when writing it begins to fail, 0 when it works again
  };
  Kind kind = kQueued;
  std::u16string subject;
  std::u16string text;
  int32_t value = 0;
};

// How an upload group's state looks in a shell (its tab image).
enum GroupLook : int32_t {
  kLookOther = 0,  // idle, closing, retrying or refused
  kLookConnecting = 1,
  kLookConnected = 2,
};
GroupLook groupLook(int32_t groupState);

// The links view's entry of one upload group.
struct GroupRow {
  std::u16string key;  // the account key
  int32_t state = 0;   // the group's state
  std::u16string stateText;  // the project when connected, else strings 200 to 204
  std::vector<CompletedUpload> links;
};

// What the shell does for the core. Every call but wakeUp() comes on the
// shell's own thread, after the core call that caused it has done its work.
class ClientCoreCallback {
 public:
  // Any thread: a worker has finished; the shell calls advance() on its
  // ticking thread soon (a written pipe, a posted window message). Called
  // once until that advance() runs.
  virtual void wakeUp() = 0;
  // The full save's first and fifth steps: the explorer's folder ("path")
  // and the window placement. A shell without them leaves them alone.
  virtual void saveExplorerPath(ConfigStore& store) { (void)store; }
  virtual void savePlacement(ConfigStore& store) { (void)store; }
  // A line for the user.
  virtual void report(const CoreReport& report) { (void)report; }
  // The rows (ClientCore::rows()) changed: a row came, changed or went.
  // Once for every call that changed them.
  virtual void rowsChanged() {}
  // An upload group is new, or its account or state changed.
  virtual void groupChanged(const GroupRow& group) { (void)group; }
  // The answer to ClientCore::showAccount(): that group and its links.
  virtual void groupShown(const GroupRow& group) { (void)group; }
  // A closed group has gone.
  virtual void groupClosed(const std::u16string& key) { (void)key; }
  // A link came back for the group of `key`.
  virtual void linkAdded(const std::u16string& key, const CompletedUpload& link) {
    (void)key;
    (void)link;
  }

 protected:
  ~ClientCoreCallback() = default;
};

// How the start-up ended.
enum class StartResult {
  kOk,
  kNoConfigFolder,   // no folder for config.ini
  kNoProgramFolder,  // the program's folder cannot be made current
  kLanguageList,     // missing or damaged language list
  kLanguageLibrary,  // the chosen library does not load
  kIdentity,         // no installation identity
};
// "language list" and the like, for a fatal message's detail.
const char* startResultText(StartResult result);

struct StartOptions {
  std::u16string programFolder;  // the language list and libraries live here
  uint32_t lcid = 0;             // the user's default locale
  // No installer (the headless client): the first start writes the
  // installation identity itself.
  bool createIdentity = false;
  // The first instance's own start: the lite switch and the partner code
  // file apply. Null for a start that only reads the configuration.
  const StartArguments* start = nullptr;
};

// Where the transfers stand, for --until-done and shutdown after transfers.
enum class TransfersState {
  kRunning,     // something still works or waits to work
  kFinished,    // every transfer finished
  kUnfinished,  // nothing runs, but a transfer ended paused, refused or removed
};

class ClientCore {
 public:
  static constexpr uint32_t kTickMs = 1000;       // the transfer timer
  static constexpr uint32_t kSaveMs = 2500;       // the save when the queues changed
  static constexpr uint32_t kWorkLogMs = 120000;  // the work statistics flush
  static constexpr uint32_t kSettleMs = 15000;    // shutdown after transfers
  static constexpr char16_t kConfigFile[] = u"config.ini";

  // `configFolder`: where config.ini lives; empty: the user's application-data
  // folder ("Brevlin"). Without a callback nothing is reported and no
  // wake-up reaches a shell until setCallback().
  explicit ClientCore(std::u16string configFolder = {});
  ClientCore(ClientCoreCallback& callback, std::u16string configFolder = {});
  // Before create().
  void setCallback(ClientCoreCallback& callback) { callback_.store(&callback); }
  // The managers go first: dropping their items stops the running
  // transfers and waits for their threads.
  ~ClientCore();
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  // ---- Start-up ----
  // The start-up order: the program's folder made current, the language
  // list, config.ini, the language (chosen from the locale the first time),
  // the library, the installation identity, the library as resource module;
  // with options.start, the lite switch and the partner code file.
  StartResult start(const StartOptions& options);
  // config.ini again, as it is on disk now (another start may have changed
  // it). False when it exists but does not load.
  bool reloadConfig();
  // The window's creation: settings, managers, digest cache, identity
  // take-over ("aid" leaves the store), the work log, the accounts, both
  // queues, then the forwarded command line. `traceSwitch` turns the
  // developer trace on as the "trace" setting does.
  void create(const std::u16string& forwardedCommandLine, bool traceSwitch = false);
  bool created() const { return downloads_ != nullptr; }
  // Before create(): no transfer takes a slot, whatever the settings say,
  // so the restored queues can be inspected as they were stored.
  void holdSlots() { holdSlots_ = true; }
  // The end of a run, after the last save: no more wake-ups reach the
  // shell, and the managers go (stopping the running transfers and waiting
  // for their threads), while the shell is still there. The destructor
  // does the same.
  void close();

  // ---- The engine clock (the ticking thread) ----
  // Timer 1: uploads, delayed files finding their account, downloads, the
  // resume points, the shutdown watch.
  void tick();
  // After a wake-up: the workers that finished take their next step at once.
  void advance();
  // Timer 7: saves everything when a transfer changed the queues.
  void saveIfChanged();
  // The full save in its order: the explorer's folder, the digest cache
  // and upload queue, the download queue, the settings, the placement,
  // config.ini. False when config.ini could not be written (the next save
  // point tries again). What was left out or could not be written is
  // reported (and logged): each entry once, a failed write when it begins
  // and when it ends.
  bool saveEverything();
  // Timer 9: the collected work statistics lines are sent
  // (reports().flush()); without the user's consent ("reports" not 1) and
  // the service's yes they are dropped.
  void flushWorkLog();
  // Timer 8: shutdown after transfers (ShutdownWatch::settleTick).
  bool shutdownDue();
  // The shell offers the shutdown now (the user is idle, nothing covers
  // the screen): the state goes back to idle until the transfers change.
  void shutdownOffered() { shutdown_.offered(); }

  // ---- What the shell asks for ----
  // The argument processing of a forwarded command line (the 0xCCAA text).
  void processCommandLine(const std::u16string& text);
  // Queues a local file for the account `key` ("" when none is chosen); a
  // file that has no group to go to waits for `wanted` ("" the only
  // connected account).
  void queueUpload(const std::u16string& path, const std::u16string& key, const std::u16string& wanted);
  // A request (client_requests.h) from another start: an account change or
  // an upload, applied to the store and the upload manager. 0 or a refusal,
  // with the reply for the user.
  int answerRequest(const std::vector<std::u16string>& fields, std::u16string& reply);
  // The accounts dialog closed with anything but cancel: groups of accounts
  // no longer stored close, a group whose stored account changed (login,
  // hash, project) takes the new record, and config.ini is saved.
  void accountsChanged();
  // The accounts dialog's "use": the account's group connects now.
  void useAccount(const StoredAccount& entry);

  // ---- What the dialogs hand over (client_dialogs.cpp) ----
  // The download dialog's accounts: the keys of the connected groups.
  std::vector<std::u16string> connectedAccounts() const;
  // The destination chooser's accounts: every group that is not closing.
  std::vector<std::u16string> chooserAccounts() const;
  // A group the chooser would list: one that is not closing.
  bool hasGroups() const;
  // How many files wait or run in the groups that the accounts dialog's
  // list `accounts` would close (their account is no longer in it): the
  // dialog asks before they go. A group already closing is not counted.
  size_t filesLeaving(const std::vector<StoredAccount>& accounts) const;
  // The download dialog's OK: one download per link into `folder` (with the
  // path separator at its end), for `account` ("" none) with `premium`; a
  // link naming a service page is a service link. Returns how many were
  // refused (already in the queue); the shell shows string 208 once.
  size_t addLinks(const std::vector<std::u16string>& links, const std::u16string& folder,
                  const std::u16string& account, const std::u16string& premium);
  // Command 32788: the files of these rows (a download's file, an upload's
  // path) go to the uploads of the account `key`. A download counts only
  // once finished and its file is there: a file still being written is no
  // file to send yet. An upload waiting for an account (or for its group's
  // connection) moves to `key`, leaving its old place first, so it is never
  // sent twice; one already at work for its account stays there.
  void uploadRowsTo(const std::vector<uint64_t>& ids, const std::u16string& key);
  // Registration of a new account on a thread of its own; false while one
  // still runs.
  bool beginRegistration(const std::u16string& email, const std::u16string& project);
  // True when no registration runs (also when none was begun).
  bool registrationEnded() const;
  // Once it has ended: the outcome (RegistrationResult) and its message
  // (strings 123 to 126). A registered account is appended to the stored
  // list and config.ini is written at once: the password is shown only
  // this once. -1 when none had run, or it still runs; each registration
  // is finished once.
  int32_t finishRegistration(std::u16string& message);
  // The settings sheet confirmed with `confirmed` (already within the
  // pages' ranges); `autostartBefore` is what the automatic start was when
  // the sheet opened. Takes the record over, switches the automatic start
  // when it changed, saves the settings and "lang", and config.ini. What the
  // shell still has to do comes back. The record keeps the engines'
  // settings as stored (within their ranges), and its folder ends with the
  // path separator (an empty one keeps the folder it had).
  struct SettingsApplied {
    bool hideChanged = false;      // the explorer lists its folder again
    bool languageChanged = false;  // string 116
    bool watchClipboard = false;   // start the watcher, else stop it
    bool pollReports = false;      // "reports" is not 0: the reports poll may start
    int autostartResult = 1;       // of the enable or disable, 1 when nothing changed
  };
  SettingsApplied applySettings(const Settings& confirmed, int32_t autostartBefore);

  // ---- Commands on transfers, by id (TransferRow::id) ----
  // Pause or resume the downloads among `ids` (uploads are passed over);
  // `tick`: then one download tick, so the rows show it at once.
  void pause(const std::vector<uint64_t>& ids, bool tick = false);
  void resume(const std::vector<uint64_t>& ids, bool tick = false);
  // Removes these transfers, downloads and uploads.
  void remove(const std::vector<uint64_t>& ids);
  // A premium code for a download of a service link: it starts again.
  void setPremiumCode(uint64_t id, const std::u16string& code);
  // The shell hears groupShown() with the group of `key` and its links
  // (nothing when there is no such group).
  void showAccount(const std::u16string& key);

  // Every transfer finished or paused (nothing left to wait for).
  TransfersState transfersState() const;
  // Transfers running, kept from the managers' events: +1 for a download
  // added, resumed or restored and a file joining a group, -1 for a
  // download paused, finished or removed while running and a file leaving.
  int32_t activeTransfers() const { return active_; }
  // Refusals (messages 151 to 153) not yet shown; taking them clears them.
  std::vector<unsigned> takeRefusals();

  // The transfers in arrival order.
  const std::vector<TransferRow>& rows() const { return rows_.rows(); }
  // The row of that id, or null.
  const TransferRow* row(uint64_t id) const { return rows_.find(id); }
  // The links view: one entry per upload group.
  using GroupRow = brevlin::GroupRow;
  std::vector<GroupRow> groupRows() const;
  // The links view's text of a group state: the project when connected.
  static std::u16string groupStateText(int32_t state, const std::u16string& project);

  // ---- Owned parts ----
  ConfigStore& store() { return store_; }
  Settings& settings() { return settings_; }
  const std::vector<LanguageEntry>& languages() const { return languages_; }
  Network& uploads() { return *uploads_; }
  DownloadNetwork& downloads() { return *downloads_; }
  WorkStatsLog& workLog() { return workLog_; }
  // The update check and download, and the reports to the service.
  ClientUpdates& updates() { return *updates_; }
  ClientReports& reports() { return *reports_; }
  TraceLog& trace() { return trace_; }
  const std::u16string& aid() const { return aid_; }
  const std::u16string& pin() const { return pin_; }
  bool lastSaveFailed() const { return configSaveFailing_; }
  // The program's folder the core started with (its updater lives there).
  const std::u16string& programFolder() const { return programFolder_; }
  // config.ini now, as the store holds it: for a key that must reach the
  // file at once rather than at the next save point. False when it could
  // not be written (reported as every save is).
  bool saveStore();
  // Where the managers tell the core what happens (they get these at
  // create()); a test speaks for a manager through them. After create().
  DownloadEvents& downloadEvents();
  UploadEvents& uploadEvents();

 private:
  friend class CoreEngineEvents;
  friend class ClientReports;  // saves "ffrom" and "fsubject" as the dialogs save theirs
  // What the shell hears, queued while the core works.
  struct ShellEvent {
    enum Kind { kReport, kGroupChanged, kGroupShown, kGroupClosed, kLinkAdded } kind = kReport;
    CoreReport report;
    GroupRow group;  // kGroupChanged, kGroupShown; its key for the others
    CompletedUpload link;
  };
  // Hands the queued events to the shell; at the end of every call that
  // may have queued some.
  void deliver();
  void pauseOrResume(const std::vector<uint64_t>& ids, bool resume, bool tick);
  // The group's row, its links read from the group of that key.
  GroupRow groupRowOf(const UploadGroupSnapshot& group) const;
  // The managers' events (CoreEngineEvents forwards them here).
  void rowChanged(const TransferRow& row);
  void rowLeft(uint64_t id);
  void activeChanged(int32_t delta);
  void groupChanged(const UploadGroupSnapshot& group);
  void groupClosed(const std::u16string& key);
  void linkAdded(const std::u16string& key, const CompletedUpload& link);
  void refused(int32_t message);

  void wakeFromWorker();
  void adoptDelayed();
  // queueUpload without handing the events over (inside a tick).
  void placeUpload(const std::u16string& path, const std::u16string& key, const std::u16string& wanted);
  // Files taken from a group for another account (uploadRowsTo) go to it
  // once their old group has let them go.
  void finishMoves();
  // config.ini as the store holds it now; what was left out or could not
  // be written is reported.
  bool saveConfig();
  void connectAccount(const StoredAccount& entry);
  std::u16string onlyConnectedAccount() const;
  bool uploadsDone(bool& unfinished) const;
  // Saves at once when a transfer's resume point changed (a download's
  // target and size, an upload's temporary name, server or digest): a
  // client killed right after that goes on from the partial file instead
  // of starting a second one.
  void saveResumePoints();
  void report(CoreReport::Kind kind, std::u16string subject, std::u16string text = {}, int32_t value = 0);
  // What was left out of a file, reported (and logged) once per entry.
  void reportUnsaved(const std::u16string& what, const std::u16string& file);
  // A file that cannot be written: reported when it begins and when it ends.
  void reportWrite(bool written, bool& failing, const std::u16string& name);

  std::atomic<ClientCoreCallback*> callback_;  // read by workers' wake-ups
  ConfigStore store_;
  ResourceLibrary library_;
  std::vector<LanguageEntry> languages_;
  WorkStatsLog workLog_;
  TraceLog trace_;
  std::unique_ptr<ClientUpdates> updates_;
  std::unique_ptr<ClientReports> reports_;
  Settings settings_;
  // The upload manager ticks before the downloads and saves its queue (and
  // its digest cache) before theirs.
  std::unique_ptr<CoreEngineEvents> events_;
  std::unique_ptr<Network> uploads_;
  std::unique_ptr<CoreGroupFinder> finder_;
  std::unique_ptr<DownloadNetwork> downloads_;
  std::u16string programFolder_;
  std::u16string aid_;
  std::u16string pin_;
  TransferRows rows_;
  ShutdownWatch shutdown_;
  std::atomic<bool> wakePending_{false};
  // Delayed upload paths and the account each waits for ("" any).
  std::map<std::u16string, std::u16string> wanted_;
  // Upload paths leaving their group, and the account each goes to then.
  std::map<std::u16string, std::u16string> moving_;
  std::unique_ptr<Registration> registration_;  // null until the first one
  bool adoptDue_ = false;
  std::map<std::u16string, int32_t> shownGroupState_;  // by account key
  size_t uploadsUnfinished_ = 0;               // files that left without a link
  size_t removedUnfinished_ = 0;               // downloads that left the queue unfinished
  std::pair<uint64_t, uint64_t> savedResume_;  // both queues' resume stamps as last saved
  bool resumeSaved_ = false;
  std::set<std::u16string> reportedUnsaved_;  // left out of a file, already reported
  bool configSaveFailing_ = false;
  bool cacheSaveFailing_ = false;
  std::vector<unsigned> refusals_;
  int32_t active_ = 0;
  bool changed_ = false;
  std::vector<ShellEvent> shellEvents_;
  bool rowsChanged_ = false;  // not yet told to the shell
  bool ticked_ = false;
  bool holdSlots_ = false;
};

}  // namespace brevlin
