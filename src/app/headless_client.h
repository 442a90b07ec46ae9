// The headless client: what the main window does on Windows, without a
// window. It owns the settings and the transfer managers, ticks them once a
// second, shows the transfers on the terminal, takes command lines handed
// over by later starts, saves the queues at the save points and, with
// --until-done, ends when no transfer is left running.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/transfer_display.h"
#include "core/settings.h"
#include "framework/notifications.h"

namespace brevlin {

class ConfigStore;
struct StoredAccount;
class DownloadNetwork;
class Network;
class SingleInstance;
class AccountGroupFinder;

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,            // a normal end; with --until-done: every transfer finished
  kExitUnfinished = 1,    // --until-done: a transfer ended paused or was removed
  kExitFatal = 2,         // start-up failed ("Fatal error! Please reinstall application.")
  kExitInterrupted = 3,   // --until-done: stopped by a signal before the end
  kExitNotSaved = 4,      // the configuration could not be written at the end
};

struct ClientOptions {
  bool untilDone = false;
  bool trayStart = false;
  uint32_t tickMs = 1000;  // the transfer timer
  uint32_t saveMs = 2500;  // the periodic save when the queues changed
};

class HeadlessClient : public Poster {
 public:
  HeadlessClient(ConfigStore& store, TransferDisplay& display, SingleInstance* instance,
                 std::u16string languageNames, ClientOptions options);
  ~HeadlessClient() override;

  // Creation: settings, managers, identity, queues, then the pending command
  // line. Returns the exit code once the run ends.
  int run(const std::u16string& pendingCommandLine);

  // The argument processing of a forwarded command line (first start and
  // every hand-over).
  void processCommandLine(const std::u16string& text);

  // A request (client_requests.h) from a terminal command: applied to the
  // store and the upload manager. Returns 0 or a refusal, with a reply.
  int answerRequest(const std::vector<std::u16string>& fields, std::u16string& reply);
  // A request to apply once the client has been created (this start's own).
  void addStartRequest(std::vector<std::u16string> fields) { startRequests_.push_back(std::move(fields)); }

  // Poster: the save flag and the display's rows.
  void receive(const Notification& notification) override;

  // Asks the run to end at the next chance (signal handlers set the flag
  // that run() polls; this is for the same thread).
  void requestStop() { stopRequested_ = true; }

 private:
  void create();
  void tickTransfers();
  // Saves at once when a transfer's resume point changed (a download's
  // target and size, an upload's temporary name, server or digest): a
  // client killed right after that goes on from the partial file instead
  // of starting a second one.
  void saveResumePoints();
  // Every transfer finished or paused: sets the exit code.
  bool allDone(int& exitCode);
  // Everything into the store, the store and the digest cache into their
  // files. False when config.ini could not be written. What was left out or
  // could not be written is reported (a message and a work record; each
  // entry once, a failed write when it begins and when it ends).
  bool saveEverything();
  void reportUnsaved(const std::u16string& what, const std::u16string& file);
  void waitForWork(uint32_t ms);
  // Queues files for the account `key` ("" when none is chosen); a file
  // that has no group to go to waits on the delayed list for `wanted`.
  void queueUpload(const std::u16string& path, const std::u16string& key, const std::u16string& wanted);
  // Delayed files whose account has a group now go to it.
  void adoptDelayed();
  // Hands a stored account to the upload manager, connecting it at once.
  void connectAccount(const StoredAccount& entry);
  // The key of the one upload group when it is the only one and connected
  // (where a file without an account goes); empty otherwise.
  std::u16string onlyConnectedAccount() const;
  bool uploadsDone(bool& unfinished) const;
  void showGroup(const Notification& n);

  ConfigStore& store_;
  TransferDisplay& display_;
  SingleInstance* instance_;
  ClientOptions options_;
  Settings settings_;
  // The upload manager ticks before the downloads and saves its queue (and
  // its digest cache) before theirs.
  std::unique_ptr<Network> uploads_;
  std::unique_ptr<AccountGroupFinder> finder_;
  std::unique_ptr<DownloadNetwork> downloads_;
  std::u16string aid_;
  std::u16string pin_;
  std::vector<std::vector<std::u16string>> startRequests_;
  // Delayed upload paths and the account each waits for ("" any).
  std::map<std::u16string, std::u16string> wanted_;
  bool adoptDue_ = false;
  std::map<const void*, int32_t> shownGroupState_;
  std::set<std::u16string> uploadsSeen_;  // paths that had a row in a group
  std::set<std::u16string> linked_;      // paths whose link came back
  size_t uploadsUnfinished_ = 0;          // files that left without a link
  std::u16string savedResumable_;         // the transfers' resume fields as last saved
  bool woken_ = false;                     // a finished download worker moved its item
  int wakePipe_[2] = {-1, -1};             // written by download workers that finished
  bool changed_ = false;
  std::set<std::u16string> reportedUnsaved_;  // left out of a file, already reported
  bool configSaveFailing_ = false;
  bool cacheSaveFailing_ = false;
  bool stopRequested_ = false;
  size_t removedUnfinished_ = 0;  // items that left the queue without finishing
  bool ticked_ = false;
};

// The stop flag that SIGINT and SIGTERM set.
void installStopSignals();
bool stopSignalled();

}  // namespace brevlin
