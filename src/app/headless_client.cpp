#include "app/headless_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "app/client_requests.h"
#include "app/single_instance.h"
#include "core/config_store.h"
#include "core/resources.h"
#include "core/startup.h"
#include "core/text.h"
#include "download/download_network.h"
#include "framework/tick_timer.h"
#include "framework/work_record.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "service/account_list.h"
#include "upload/upload_network.h"

namespace brevlin {

namespace {

constexpr char16_t kConfigFile[] = u"config.ini";

volatile std::sig_atomic_t gStop = 0;

extern "C" void onStopSignal(int) { gStop = 1; }

// Notifications after which the queues are saved at the next save point.
bool changesQueues(int32_t code) {
  return code == 3 || code == 5 || code == 8 || code == 10 || code == 11 || code == 12;
}

// Refusals that the main window shows as messages 151, 152 and 153.
unsigned refusalMessage(int32_t code) {
  switch (code) {
    case 23: return 151;  // the service's limit
    case 24: return 152;  // the program is too old
    case 25: return 153;  // banned
    default: return 0;
  }
}

bool due(uint32_t now, uint32_t at) { return static_cast<int32_t>(at - now) <= 0; }

// A text on one terminal line: its line breaks shown as \r and \n.
std::string shownText(const std::u16string& text) {
  std::u16string shown;
  for (char16_t c : text) {
    if (c == u'\r')
      shown += u"\\r";
    else if (c == u'\n')
      shown += u"\\n";
    else
      shown += c;
  }
  return toUtf8(shown);
}

// The links view's text of a group state.
std::u16string groupStateText(const UploadGroup& group) {
  switch (group.state) {
    case kGroupConnected: return u"connected (" + group.account.project + u")";
    case kGroupConnecting: return loadString(204);
    case kGroupRetrying: return loadString(200);
    case kGroupRefused: return loadString(201);
    case kGroupBadAnswer: return loadString(202);
    default: return loadString(203);
  }
}

}  // namespace

// Downloads on behalf of an account use its upload group's record.
class AccountGroupFinder : public UploadGroupFinder {
 public:
  explicit AccountGroupFinder(Network& uploads) : uploads_(uploads) {}
  bool findGroupAccount(const std::u16string& accountName, ServiceAccount& out) override {
    const UploadGroup* group = uploads_.groupAt(uploads_.findGroup(accountName));
    if (!group) return false;
    out = group->account;
    return true;
  }

 private:
  Network& uploads_;
};

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal wakes the wait at once. A second signal while
  // the client is stopping ends it the default way.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed pipe on standard output must not end the client unsaved.
  signal(SIGPIPE, SIG_IGN);
}

bool stopSignalled() { return gStop != 0; }

HeadlessClient::HeadlessClient(ConfigStore& store, TransferDisplay& display,
                               SingleInstance* instance, std::u16string languageNames,
                               ClientOptions options)
    : store_(store), display_(display), instance_(instance), options_(options) {
  settings_.languageNames = std::move(languageNames);
}

// The managers go first: dropping their items stops the running transfers
// and waits for their threads.
HeadlessClient::~HeadlessClient() {
  if (downloads_) downloads_->setWakeUp(nullptr);
  downloads_.reset();
  uploads_.reset();
  for (int& fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

void HeadlessClient::create() {
  loadSettings(store_, settings_);
  uploads_ = std::make_unique<Network>();
  uploads_->setStore(store_);
  uploads_->loadDigestCache();
  finder_ = std::make_unique<AccountGroupFinder>(*uploads_);
  downloads_ = std::make_unique<DownloadNetwork>(store_, finder_.get());
  // Identity take-over: "aid" never reaches the file again.
  store_.getText(u"aid", aid_);
  store_.remove(u"aid");
  store_.getText(u"pin", pin_);
  downloads_->setIdentity(aid_, pin_);
  // A worker that finished wakes the wait, so that the download's next
  // state starts at once instead of at the next tick.
  if (::pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) == 0) {
    const int fd = wakePipe_[1];
    downloads_->setWakeUp([fd] {
      const char byte = 1;
      [[maybe_unused]] const ssize_t w = ::write(fd, &byte, 1);  // a full pipe wakes anyway
    });
  } else {
    wakePipe_[0] = wakePipe_[1] = -1;
  }
  // Every stored account becomes an upload group (connecting at once when
  // its auto flag is set); the upload queue goes to them.
  loadAccounts(store_, loadString(res::kServiceUrl), aid_, pin_,
               [&](const ServiceAccount& account, bool autoConnect) {
                 uploads_->addOrUpdateGroup(account, autoConnect);
               });
  uploads_->loadQueue();
  for (const auto& path : uploads_->delayedPaths()) wanted_.emplace(path, std::u16string());
  downloads_->loadQueue();
}

void HeadlessClient::queueUpload(const std::u16string& path, const std::u16string& key,
                                 const std::u16string& wanted) {
  uploads_->addFile(path, key);
  const auto& delayed = uploads_->delayedPaths();
  if (std::find(delayed.begin(), delayed.end(), path) != delayed.end()) {
    wanted_[path] = wanted;
    display_.message(wanted.empty()
                         ? "Waiting for an account to connect (upload --account NAME chooses one): " + toUtf8(path)
                         : "Waiting for the account " + toUtf8(wanted) + ": " + toUtf8(path));
  } else {
    wanted_.erase(path);
  }
}

void HeadlessClient::adoptDelayed() {
  adoptDue_ = false;
  const std::vector<std::u16string> delayed = uploads_->delayedPaths();
  for (const auto& path : delayed) {
    const auto it = wanted_.find(path);
    const std::u16string wanted = it == wanted_.end() ? std::u16string() : it->second;
    std::u16string key;
    if (!wanted.empty()) {
      if (uploads_->findGroup(wanted) < 0) continue;
      key = wanted;
    } else {
      // No account named: the only account, once it is connected (as a
      // command line file would have gone to it).
      key = onlyConnectedAccount();
      if (key.empty()) continue;
    }
    wanted_.erase(path);
    uploads_->addFile(path, key);
  }
}

void HeadlessClient::connectAccount(const StoredAccount& entry) {
  uploads_->addOrUpdateGroup(serviceAccountOf(entry, loadString(res::kServiceUrl), aid_, pin_), true);
}

std::u16string HeadlessClient::onlyConnectedAccount() const {
  if (uploads_->groupCount() != 1 || uploads_->groupAt(0)->state != kGroupConnected) return {};
  return uploads_->groupAt(0)->accountKey();
}

int HeadlessClient::answerRequest(const std::vector<std::u16string>& fields, std::u16string& reply) {
  if (!fields.empty() && fields[0] == kRequestUpload && fields.size() >= 2) {
    const std::u16string key = uploadAccountKey(store_, fields[1]);
    // Uploading to an account means using it: a stored account that is not
    // connected (its auto flag is off) connects now, as "use" does.
    const std::vector<StoredAccount> stored = readAccounts(store_);
    const int32_t entry = key.empty() ? -1 : findAccount(stored, key);
    const int32_t group = key.empty() ? -1 : uploads_->findGroup(key);
    if (entry >= 0 && (group < 0 || uploads_->groupAt(group)->state == kGroupIdle))
      connectAccount(stored[entry]);
    size_t queued = 0;
    for (size_t i = 2; i < fields.size(); ++i) {
      if (!platform::fileExists(fields[i])) continue;
      queueUpload(fields[i], key, key);
      ++queued;
    }
    reply = decimal(static_cast<int64_t>(queued)) + u" file(s) queued for " +
            (key.empty() ? std::u16string(u"the first account added") : key);
    changed_ = true;
    return queued > 0 || fields.size() == 2 ? 0 : 1;
  }
  AccountChange change;
  const int status = applyAccountRequest(store_, fields, reply, change);
  if (status != 0) return status;
  switch (change.kind) {
    case AccountChange::kAdded:
      // Connected at once, as the accounts dialog's "use" does.
      connectAccount(change.entry);
      adoptDelayed();
      break;
    case AccountChange::kRemoved:
      // Only when no other stored account still has that key.
      if (findAccount(readAccounts(store_), change.key) < 0) uploads_->closeGroup(change.key);
      break;
    default:
      // A registered account is stored; it is loaded at the next start.
      break;
  }
  saveEverything();
  return 0;
}

void HeadlessClient::processCommandLine(const std::u16string& text) {
  if (text.empty()) return;
  std::u16string current;
  platform::currentFolder(current);
  const CommandLineWork work =
      brevlin::processCommandLine(text, current, settings_.destdir, loadString(res::kServiceHosts),
                                  [](const std::u16string& path) { return platform::fileExists(path); });
  auto add = [&](const CommandLineDownload& d) {
    DownloadRequest request;
    request.link = d.link;
    request.dir = d.dir;
    request.fileId = d.fileId;
    request.isServiceLink = d.isServiceLink;
    const bool added = downloads_->addDownload(request);
    display_.message((added ? "Queued: " : "Already queued: ") + toUtf8(d.link) + " -> " +
                     toUtf8(d.dir));
  };
  for (const auto& d : work.links) add(d);
  for (const auto& d : work.queued) add(d);
  // A file goes to the only account when it is connected; otherwise it
  // waits on the delayed list.
  for (const auto& f : work.files) {
    const std::u16string key = onlyConnectedAccount();
    queueUpload(f, key, key);
  }
}

void HeadlessClient::showGroup(const Notification& n) {
  const auto* group = static_cast<const UploadGroup*>(n.reference);
  if (!group) return;
  const std::string name = toUtf8(group->accountKey());
  switch (n.code) {
    case 17: {
      auto [it, fresh] = shownGroupState_.emplace(group, group->state);
      if (!fresh && it->second == group->state) return;
      it->second = group->state;
      display_.message("Account " + name + ": " + toUtf8(groupStateText(*group)));
      if (group->state == kGroupConnected) adoptDue_ = true;
      break;
    }
    case 18:
      shownGroupState_.erase(group);
      display_.message("Account " + name + " closed");
      break;
    case 19: {
      const CompletedUpload* done = group->completedAt(group->completedCount() - 1);
      if (!done) return;
      for (const auto& f : group->files)
        if (f->record.shared(&UploadRecord::link) == done->link) linked_.insert(f->record.src);
      display_.message("Uploaded: " + toUtf8(done->name) + " " + toUtf8(done->link));
      break;
    }
    default: break;  // 16 and 20 select and refresh the links view
  }
}

void HeadlessClient::receive(const Notification& n) {
  if (changesQueues(n.code)) changed_ = true;
  if (const unsigned id = refusalMessage(n.code)) display_.message(toUtf8(loadString(id)));
  if (n.code >= 16 && n.code <= 20) {
    showGroup(n);
    return;
  }
  if (n.code == 4 && n.reference) {
    const auto& row = *static_cast<const TransferRow*>(n.reference);
    // Rows of files in a group (a delayed path's row has host "?").
    if (row.hostName != u"?") uploadsSeen_.insert(row.key);
  } else if (n.code == 5 && uploadsSeen_.erase(n.text) > 0) {
    if (linked_.erase(n.text) == 0) ++uploadsUnfinished_;
  }
  display_.receive(n);
}

void HeadlessClient::tickTransfers() {
  uploads_->tick();
  if (adoptDue_) adoptDelayed();
  const size_t before = downloads_->count();
  downloads_->tick();
  // Items leave the queue only when removed; nobody removes one here, so an
  // item that left did not finish (a state without a rule).
  const size_t after = downloads_->count();
  if (after < before) removedUnfinished_ += before - after;
  ticked_ = true;
  saveResumePoints();
}

void HeadlessClient::saveResumePoints() {
  std::u16string resumable;
  for (size_t g = 0; g < uploads_->groupCount(); ++g)
    for (const auto& f : uploads_->groupAt(static_cast<int64_t>(g))->files) {
      const UploadRecord& r = f->record;
      resumable += r.src + u'\0' + r.shared(&UploadRecord::dst) + u'\0' + r.shared(&UploadRecord::ftp) +
                   u'\0' + r.shared(&UploadRecord::md5) + u'\0';
    }
  // The downloads' keys, files and sizes as one number: no text per item
  // on every tick of a long queue.
  resumable += fromUtf8(std::to_string(downloads_->resumeStamp()));
  if (resumable == savedResumable_) return;
  savedResumable_ = std::move(resumable);
  changed_ = false;
  saveEverything();
}

bool HeadlessClient::uploadsDone(bool& unfinished) const {
  unfinished = uploadsUnfinished_ > 0;
  if (!uploads_->delayedPaths().empty()) return false;
  for (size_t g = 0; g < uploads_->groupCount(); ++g) {
    const UploadGroup* group = uploads_->groupAt(static_cast<int64_t>(g));
    if (group->fileCount() == 0) continue;
    // A refused account stays so until it is connected again: its files
    // do not go anywhere in this run.
    if (group->state != kGroupRefused && group->state != kGroupBadAnswer) return false;
    unfinished = true;
  }
  return true;
}

bool HeadlessClient::allDone(int& exitCode) {
  if (!ticked_) return false;
  bool uploadsUnfinished = false;
  if (!uploadsDone(uploadsUnfinished)) return false;
  bool paused = false;
  if (!downloads_->allSettled(paused)) return false;
  paused = paused || uploadsUnfinished;
  exitCode = paused || removedUnfinished_ > 0 ? kExitUnfinished : kExitOk;
  return true;
}

void HeadlessClient::reportUnsaved(const std::u16string& what, const std::u16string& file) {
  if (!reportedUnsaved_.insert(file + u'\0' + what).second) return;
  logWork(WorkRecord(kWorkError).set(kFieldParam, u"not saved in " + file + u": " + what));
  display_.message("Not saved in " + toUtf8(file) + " (it would not read back unchanged): " + shownText(what));
}

bool HeadlessClient::saveEverything() {
  const bool cacheWritten = uploads_->saveDigestCache();
  for (const std::u16string& path : uploads_->saveQueue()) reportUnsaved(u"the upload of " + path, kConfigFile);
  downloads_->saveQueue();
  saveSettings(store_, settings_);
  // A failed save is tried again at the next save point.
  const ConfigStore::SaveResult saved = store_.save(kConfigFile);
  for (const std::u16string& key : saved.skipped) reportUnsaved(key, kConfigFile);
  std::u16string folder;
  store_.storeFolder(folder);
  const auto reportWrite = [&](bool written, bool& failing, const std::u16string& name) {
    if (written == !failing) return;
    failing = !written;
    const std::u16string path = platform::withTrailingSeparator(folder) + name;
    if (failing) logWork(WorkRecord(kWorkError).set(kFieldParam, u"cannot save " + path));
    display_.message(failing ? "Cannot save " + toUtf8(path) + "; trying again at the next save point"
                             : "Saved " + toUtf8(path) + " again");
  };
  reportWrite(cacheWritten, cacheSaveFailing_, loadString(res::kDigestCachePath));
  reportWrite(saved.written, configSaveFailing_, kConfigFile);
  return saved.written;
}

void HeadlessClient::waitForWork(uint32_t ms) {
  pollfd p[2] = {{instance_ ? instance_->listenHandle() : -1, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  const int r = ::poll(p, 2, static_cast<int>(ms));
  if (r <= 0) return;
  if (p[1].revents & POLLIN) {
    char drain[64];
    while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
    }
    downloads_->advance();
    saveResumePoints();
    display_.refresh(currentTick());
    woken_ = true;
  }
  if (p[0].revents & POLLIN) {
    instance_->serve(
        [&](const std::u16string& text) {
          display_.message(text.empty() ? std::string("Another start found this client running")
                                        : "Handed over: " + toUtf8(text));
          processCommandLine(text);
        },
        [&](const std::vector<std::u16string>& fields, std::u16string& reply) {
          const int status = answerRequest(fields, reply);
          display_.message(toUtf8(reply));
          return status;
        });
  }
}

int HeadlessClient::run(const std::u16string& pendingCommandLine) {
  create();
  processCommandLine(pendingCommandLine);
  for (const auto& fields : startRequests_) {
    std::u16string reply;
    answerRequest(fields, reply);
    display_.message(toUtf8(reply));
  }
  startRequests_.clear();
  int exitCode = kExitOk;
  uint32_t now = currentTick();
  uint32_t nextTick = now + options_.tickMs;
  uint32_t nextSave = now + options_.saveMs;
  for (;;) {
    if (stopRequested_ || stopSignalled()) {
      if (options_.untilDone) exitCode = kExitInterrupted;
      break;
    }
    now = currentTick();
    if (due(now, nextTick)) {
      tickTransfers();
      display_.refresh(now);
      nextTick += options_.tickMs;
      if (due(now, nextTick)) nextTick = now + options_.tickMs;  // fell behind
      if (options_.untilDone && allDone(exitCode)) break;
    }
    if (due(now, nextSave)) {
      nextSave += options_.saveMs;
      if (due(now, nextSave)) nextSave = now + options_.saveMs;
      if (changed_) {
        changed_ = false;
        saveEverything();
      }
    }
    now = currentTick();
    const uint32_t untilTick = due(now, nextTick) ? 0 : nextTick - now;
    const uint32_t untilSave = due(now, nextSave) ? 0 : nextSave - now;
    waitForWork(std::min(untilTick, untilSave));
    // A download that finished between two ticks ends the run at once.
    if (woken_) {
      woken_ = false;
      if (options_.untilDone && allDone(exitCode)) break;
    }
  }
  // As the window's destruction does: everything into the store and the file.
  if (!saveEverything()) {
    std::u16string folder;
    store_.storeFolder(folder);
    display_.message("The configuration could not be saved: " +
                     toUtf8(platform::withTrailingSeparator(folder) + kConfigFile));
    exitCode = kExitNotSaved;
  }
  return exitCode;
}

}  // namespace brevlin
