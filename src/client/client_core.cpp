#include "client/client_core.h"

#include <algorithm>
#include <string>

#include "client/client_requests.h"
#include "client/client_start.h"
#include "core/identity.h"
#include "core/pinfile.h"
#include "core/startup.h"
#include "core/text.h"
#include "download/download_network.h"
#include "framework/work_record.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "service/registration.h"
#include "upload/upload_network.h"

namespace brevlin {


// Downloads on behalf of an account use its upload group's record.
class CoreGroupFinder : public UploadGroupFinder {
 public:
  explicit CoreGroupFinder(Network& uploads) : uploads_(uploads) {}
  bool findGroupAccount(const std::u16string& accountName, ServiceAccount& out) override {
    const UploadGroup* group = uploads_.groupAt(uploads_.findGroup(accountName));
    if (!group) return false;
    out = group->account;
    return true;
  }

 private:
  Network& uploads_;
};

// The managers' events, to the core: the row model, the active transfers,
// how transfers ended, the save flag and what the shell hears.
class CoreEngineEvents : public DownloadEvents, public UploadEvents {
 public:
  explicit CoreEngineEvents(ClientCore& core) : core_(core) {}

  // DownloadEvents
  void downloadRow(const TransferRow& row) override { core_.rowChanged(row); }
  void downloadChanged(uint64_t, DownloadChange change) override {
    const bool more = change == DownloadChange::kAdded || change == DownloadChange::kResumed;
    core_.activeChanged(more ? 1 : -1);
  }
  void downloadLeft(uint64_t id, DownloadOutcome outcome) override {
    core_.rowLeft(id);
    // A paused or finished download no longer counted as running.
    const bool running = outcome == DownloadOutcome::kRemoved || outcome == DownloadOutcome::kNoRule;
    core_.activeChanged(running ? -1 : 0);
    if (outcome != DownloadOutcome::kRemovedFinished) ++core_.removedUnfinished_;
  }
  void downloadRefused(int32_t message) override { core_.refused(message); }

  // UploadEvents
  void uploadRow(const TransferRow& row) override { core_.rowChanged(row); }
  void uploadAdded(uint64_t) override { core_.activeChanged(1); }
  void uploadLeft(uint64_t id, UploadOutcome outcome) override {
    // A file leaving for another account has not ended unfinished.
    const TransferRow* row = core_.rows_.find(id);
    const bool moving = row && core_.moving_.count(row->key) > 0;
    core_.rowLeft(id);
    // A path that waited for its account was never counted.
    core_.activeChanged(outcome == UploadOutcome::kDropped ? 0 : -1);
    if (outcome == UploadOutcome::kUnfinished && !moving) ++core_.uploadsUnfinished_;
    if (outcome == UploadOutcome::kLinked) core_.shutdown_.uploadLinked();
  }
  void groupChanged(const UploadGroupSnapshot& group) override { core_.groupChanged(group); }
  void groupClosed(const UploadGroupSnapshot& group) override { core_.groupClosed(group.key); }
  void linkAdded(const UploadGroupSnapshot& group, const CompletedUpload& link) override {
    core_.linkAdded(group.key, link);
  }

 private:
  ClientCore& core_;
};

DownloadEvents& ClientCore::downloadEvents() { return *events_; }

UploadEvents& ClientCore::uploadEvents() { return *events_; }

GroupLook groupLook(int32_t groupState) {
  switch (groupState) {
    case kGroupConnecting: return kLookConnecting;
    case kGroupConnected: return kLookConnected;
    default: return kLookOther;
  }
}

const char* startResultText(StartResult result) {
  switch (result) {
    case StartResult::kOk: return "ok";
    case StartResult::kNoConfigFolder: return "no configuration folder";
    case StartResult::kNoProgramFolder: return "program folder";
    case StartResult::kLanguageList: return "language list";
    case StartResult::kLanguageLibrary: return "language library";
    case StartResult::kIdentity: return "installation identity";
  }
  return "?";
}

namespace {
// A shell that wants nothing from the core.
class NoShell : public ClientCoreCallback {
 public:
  void wakeUp() override {}
};
NoShell gNoShell;
}  // namespace

ClientCore::ClientCore(std::u16string configFolder) : ClientCore(gNoShell, std::move(configFolder)) {}

ClientCore::ClientCore(ClientCoreCallback& callback, std::u16string configFolder)
    : callback_(&callback),
      store_(std::move(configFolder)),
      updates_(std::make_unique<ClientUpdates>(*this)),
      reports_(std::make_unique<ClientReports>(*this)) {}

ClientCore::~ClientCore() {
  close();
  if (resourceModule() == &library_) setResourceModule(nullptr);
}

void ClientCore::close() {
  if (downloads_) downloads_->setWakeUp(nullptr);
  if (uploads_) uploads_->setWakeUp(nullptr);
  downloads_.reset();
  finder_.reset();
  uploads_.reset();
  events_.reset();
  // Nothing reaches the shell after the end.
  shellEvents_.clear();
  rowsChanged_ = false;
}

// ---- Start-up ------------------------------------------------------------------

StartResult ClientCore::start(const StartOptions& options) {
  std::u16string folder;
  if (!store_.storeFolder(folder)) return StartResult::kNoConfigFolder;
  // An older version left the folder and its files readable by all.
  store_.restrictFolder();
  if (options.programFolder.empty() || !platform::setCurrentFolder(options.programFolder))
    return StartResult::kNoProgramFolder;
  programFolder_ = options.programFolder;
  if (!readLanguageList(options.programFolder, languages_)) return StartResult::kLanguageList;
  const bool configLoaded = store_.load(kConfigFile);
  const int language = chooseLanguage(store_, configLoaded, languages_, options.lcid);
  if (language < 0 || !library_.load(platform::withTrailingSeparator(options.programFolder) +
                                     languages_[language].libraryFile))
    return StartResult::kLanguageLibrary;
  InstallationIdentity identity;
  if ((options.createIdentity && !ensureInstallationIdentity()) ||
      !establishInstallationIdentity(store_, identity))
    return StartResult::kIdentity;
  setResourceModule(&library_);
  settings_.languageNames = languageNames(languages_);
  // The language in use is what the settings sheet shows and keeps.
  settings_.language = language;
  if (options.start) {
    applyLiteSwitch(store_, *options.start);
    std::u16string temp;
    if (platform::tempFolder(temp)) applyPinFile(store_, temp);
  }
  return StartResult::kOk;
}

bool ClientCore::reloadConfig() {
  store_.clear();
  if (store_.load(kConfigFile)) return true;
  std::u16string folder;
  store_.storeFolder(folder);
  return !platform::fileExists(platform::withTrailingSeparator(folder) + kConfigFile);
}

void ClientCore::create(const std::u16string& forwardedCommandLine, bool traceSwitch) {
  loadSettings(store_, settings_);
  int32_t traceSetting = 0;
  store_.getInt(u"trace", traceSetting);
  if (traceSwitch || traceSetting != 0) {
    std::u16string folder;
    if (store_.storeFolder(folder) && trace_.open(folder)) traceLine(u"trace on");
  }
  events_ = std::make_unique<CoreEngineEvents>(*this);
  uploads_ = std::make_unique<Network>(events_.get());
  uploads_->setStore(store_);
  uploads_->holdSlots = holdSlots_;
  uploads_->loadDigestCache();
  finder_ = std::make_unique<CoreGroupFinder>(*uploads_);
  downloads_ = std::make_unique<DownloadNetwork>(store_, finder_.get(), events_.get());
  downloads_->holdSlots = holdSlots_;
  // Identity take-over: "aid" never reaches the file again.
  store_.getText(u"aid", aid_);
  store_.remove(u"aid");
  store_.getText(u"pin", pin_);
  workLog_.setAid(aid_);
  downloads_->setIdentity(aid_, pin_);
  // A worker that finished wakes the ticking thread, so that its transfer's
  // next state starts at once instead of at the next tick.
  uploads_->setWakeUp([this] { wakeFromWorker(); });
  downloads_->setWakeUp([this] { wakeFromWorker(); });
  // Every stored account becomes an upload group (connecting at once when
  // its auto flag is set); the upload queue goes to them.
  loadAccounts(store_, loadString(res::kServiceUrl), aid_, pin_,
               [&](const ServiceAccount& account, bool autoConnect) {
                 uploads_->addOrUpdateGroup(account, autoConnect);
               });
  uploads_->loadQueue();
  for (const auto& path : uploads_->delayedPaths()) wanted_.emplace(path, std::u16string());
  downloads_->loadQueue();
  processCommandLine(forwardedCommandLine);
  deliver();
}

// ---- The engine clock ------------------------------------------------------------

void ClientCore::wakeFromWorker() {
  if (!wakePending_.exchange(true)) callback_.load()->wakeUp();
}

void ClientCore::tick() {
  if (!created()) return;
  uploads_->tick();
  if (!moving_.empty()) finishMoves();
  if (adoptDue_) adoptDelayed();
  downloads_->tick();
  ticked_ = true;
  saveResumePoints();
  shutdown_.tick(active_);
  deliver();
}

void ClientCore::advance() {
  wakePending_ = false;
  if (!created()) return;
  uploads_->advance();
  if (!moving_.empty()) finishMoves();
  if (adoptDue_) adoptDelayed();
  downloads_->advance();
  saveResumePoints();
  deliver();
}

void ClientCore::saveIfChanged() {
  if (!changed_) return;
  changed_ = false;
  saveEverything();
}

bool ClientCore::saveEverything() {
  callback_.load()->saveExplorerPath(store_);
  bool cacheWritten = true;
  if (uploads_) {
    cacheWritten = uploads_->saveDigestCache();
    for (const std::u16string& path : uploads_->saveQueue())
      reportUnsaved(u"the upload of " + path, kConfigFile);
  }
  if (downloads_) downloads_->saveQueue();
  saveSettings(store_, settings_);
  callback_.load()->savePlacement(store_);
  if (uploads_) reportWrite(cacheWritten, cacheSaveFailing_, loadString(res::kDigestCachePath));
  const bool written = saveConfig();
  deliver();
  return written;
}

bool ClientCore::saveStore() {
  const bool written = saveConfig();
  deliver();
  return written;
}

bool ClientCore::saveConfig() {
  const ConfigStore::SaveResult saved = store_.save(kConfigFile);
  for (const std::u16string& key : saved.skipped) reportUnsaved(key, kConfigFile);
  reportWrite(saved.written, configSaveFailing_, kConfigFile);
  return saved.written;
}

void ClientCore::reportUnsaved(const std::u16string& what, const std::u16string& file) {
  if (!reportedUnsaved_.insert(file + u'\0' + what).second) return;
  logWork(WorkRecord(kWorkError).set(kFieldParam, u"not saved in " + file + u": " + what));
  report(CoreReport::kNotSaved, what, file);
}

void ClientCore::reportWrite(bool written, bool& failing, const std::u16string& name) {
  if (written == !failing) return;
  failing = !written;
  std::u16string folder;
  store_.storeFolder(folder);
  const std::u16string path = platform::withTrailingSeparator(folder) + name;
  if (failing) logWork(WorkRecord(kWorkError).set(kFieldParam, u"cannot save " + path));
  report(CoreReport::kSaveFailing, path, {}, failing ? 1 : 0);
}

void ClientCore::flushWorkLog() { reports_->flush(); }

bool ClientCore::shutdownDue() {
  return shutdown_.settleTick(active_, downloads_ ? downloads_->count() : 0, settings_.poweroff != 0);
}

void ClientCore::saveResumePoints() {
  // The files and keys of both queues as two numbers: no text per item on
  // every tick of a long queue.
  const std::pair<uint64_t, uint64_t> stamp{uploads_->resumeStamp(), downloads_->resumeStamp()};
  if (resumeSaved_ && stamp == savedResume_) return;
  resumeSaved_ = true;
  savedResume_ = stamp;
  changed_ = false;
  saveEverything();
}

// ---- Command lines, uploads, accounts ---------------------------------------------

void ClientCore::processCommandLine(const std::u16string& text) {
  if (text.empty() || !created()) return;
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
    report(added ? CoreReport::kQueued : CoreReport::kAlreadyQueued, d.link, d.dir);
  };
  for (const auto& d : work.links) add(d);
  for (const auto& d : work.queued) add(d);
  // A file goes to the only account when it is connected; otherwise it
  // waits on the delayed list.
  for (const auto& f : work.files) {
    const std::u16string key = onlyConnectedAccount();
    queueUpload(f, key, key);
  }
  deliver();
}

void ClientCore::queueUpload(const std::u16string& path, const std::u16string& key,
                             const std::u16string& wanted) {
  placeUpload(path, key, wanted);
  deliver();
}

void ClientCore::placeUpload(const std::u16string& path, const std::u16string& key,
                             const std::u16string& wanted) {
  const auto& delayed = uploads_->delayedPaths();
  auto isDelayed = [&] { return std::find(delayed.begin(), delayed.end(), path) != delayed.end(); };
  // A waiting path named again for an account that has no group yet keeps
  // waiting, now for that account: the manager would drop it (and its row).
  if (!(isDelayed() && !key.empty() && uploads_->findGroup(key) < 0)) uploads_->addFile(path, key);
  if (isDelayed()) {
    wanted_[path] = wanted;
    if (wanted.empty())
      report(CoreReport::kWaitingForAny, path);
    else
      report(CoreReport::kWaitingFor, path, wanted);
  } else {
    wanted_.erase(path);
  }
}

void ClientCore::finishMoves() {
  for (auto it = moving_.begin(); it != moving_.end();) {
    bool held = false;
    for (size_t g = 0; g < uploads_->groupCount() && !held; ++g)
      held = uploads_->groupAt(static_cast<int64_t>(g))->findFile(it->first) >= 0;
    if (held) {
      ++it;
      continue;
    }
    const auto [path, key] = *it;
    it = moving_.erase(it);
    placeUpload(path, key, key);
  }
}

void ClientCore::adoptDelayed() {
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

void ClientCore::connectAccount(const StoredAccount& entry) {
  uploads_->addOrUpdateGroup(serviceAccountOf(entry, loadString(res::kServiceUrl), aid_, pin_), true);
}

void ClientCore::useAccount(const StoredAccount& entry) {
  connectAccount(entry);
  adoptDelayed();
  deliver();
}

// ---- Commands on transfers -------------------------------------------------------------

void ClientCore::pause(const std::vector<uint64_t>& ids, bool tick) { pauseOrResume(ids, false, tick); }

void ClientCore::resume(const std::vector<uint64_t>& ids, bool tick) { pauseOrResume(ids, true, tick); }

void ClientCore::pauseOrResume(const std::vector<uint64_t>& ids, bool resume, bool tick) {
  if (!created()) return;
  for (uint64_t id : ids) {
    const TransferRow* row = rows_.find(id);
    if (!row || row->upload) continue;
    if (resume)
      downloads_->resumeDownload(id);
    else
      downloads_->pauseDownload(id);
  }
  if (tick) downloads_->tick();
  deliver();
}

void ClientCore::remove(const std::vector<uint64_t>& ids) {
  if (!created()) return;
  for (uint64_t id : ids) {
    const TransferRow* row = rows_.find(id);
    if (!row) continue;
    // An upload is known by its source path (one file per path).
    if (row->upload)
      uploads_->removeFile(row->key);
    else
      downloads_->removeDownload(id);
  }
  deliver();
}

void ClientCore::setPremiumCode(uint64_t id, const std::u16string& code) {
  if (!created()) return;
  downloads_->setPremiumCode(id, code);
  deliver();
}

void ClientCore::showAccount(const std::u16string& key) {
  const UploadGroup* group = created() ? uploads_->groupAt(uploads_->findGroup(key)) : nullptr;
  if (!group) return;
  ShellEvent e;
  e.kind = ShellEvent::kGroupShown;
  e.group = groupRowOf(group->snapshot());
  shellEvents_.push_back(std::move(e));
  deliver();
}

void ClientCore::accountsChanged() {
  const std::vector<StoredAccount> stored = readAccounts(store_);
  const std::u16string endpoint = loadString(res::kServiceUrl);
  std::vector<std::u16string> gone;
  std::vector<std::pair<ServiceAccount, bool>> renewed;  // the record, and whether it logs in again
  for (size_t g = 0; g < uploads_->groupCount(); ++g) {
    const UploadGroup* group = uploads_->groupAt(static_cast<int64_t>(g));
    const int32_t entry = findAccount(stored, group->accountKey());
    if (entry < 0) {
      gone.push_back(group->accountKey());
      continue;
    }
    if (group->state == kGroupClosing) continue;
    ServiceAccount fresh = serviceAccountOf(stored[static_cast<size_t>(entry)], endpoint, aid_, pin_);
    const ServiceAccount& now = group->account;
    if (fresh.login == now.login && fresh.pass == now.pass && fresh.project == now.project) continue;
    // New credentials reach the service at once: a group that was
    // connected, connecting or turned away logs in again with them; one
    // that never connected stays idle with the new record.
    renewed.emplace_back(std::move(fresh), group->state != kGroupIdle);
  }
  for (const auto& key : gone) uploads_->closeGroup(key);
  for (const auto& [account, login] : renewed) uploads_->addOrUpdateGroup(account, login);
  // Accounts new to the list get their groups now, as the next start would
  // load them: one to connect automatically connects at once.
  for (const StoredAccount& entry : stored)
    if (uploads_->findGroup(accountKeyOf(entry)) < 0)
      uploads_->addOrUpdateGroup(serviceAccountOf(entry, endpoint, aid_, pin_), entry.autoConnect);
  adoptDelayed();
  saveEverything();  // delivers
}

std::u16string ClientCore::onlyConnectedAccount() const {
  if (uploads_->groupCount() != 1 || uploads_->groupAt(0)->state != kGroupConnected) return {};
  return uploads_->groupAt(0)->accountKey();
}

int ClientCore::answerRequest(const std::vector<std::u16string>& fields, std::u16string& reply) {
  if (!fields.empty() && fields[0] == kRequestUpload && fields.size() >= 2) {
    const std::u16string key = uploadAccountKey(store_, fields[1]);
    // Uploading to an account means using it: a stored account that is not
    // connected (its auto flag is off) connects now, as "use" does.
    const std::vector<StoredAccount> stored = readAccounts(store_);
    const int32_t entry = key.empty() ? -1 : findAccount(stored, key);
    const int32_t group = key.empty() ? -1 : uploads_->findGroup(key);
    if (entry >= 0 && (group < 0 || uploads_->groupAt(group)->state == kGroupIdle))
      connectAccount(stored[static_cast<size_t>(entry)]);
    size_t queued = 0;
    for (size_t i = 2; i < fields.size(); ++i) {
      if (!platform::fileExists(fields[i])) continue;
      queueUpload(fields[i], key, key);
      ++queued;
    }
    reply = decimal(static_cast<int64_t>(queued)) + u" file(s) queued for " +
            (key.empty() ? std::u16string(u"the first account added") : key);
    changed_ = true;
    deliver();
    return queued > 0 || fields.size() == 2 ? 0 : 1;
  }
  AccountChange change;
  const int status = applyAccountRequest(store_, fields, reply, change);
  if (status != 0) return status;
  switch (change.kind) {
    case AccountChange::kAdded:
      // Connected at once, as the accounts dialog's "use" does.
      useAccount(change.entry);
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

// ---- Where the transfers stand -------------------------------------------------------

bool ClientCore::uploadsDone(bool& unfinished) const {
  unfinished = uploadsUnfinished_ > 0;
  if (!uploads_->delayedPaths().empty()) return false;
  for (size_t g = 0; g < uploads_->groupCount(); ++g) {
    const UploadGroup* group = uploads_->groupAt(static_cast<int64_t>(g));
    if (group->fileCount() == 0) continue;
    // Files the user (or a server that keeps showing a wrong copy) paused
    // wait for a resume that this run will not see.
    bool allPaused = true;
    for (size_t f = 0; f < group->fileCount() && allPaused; ++f) {
      const UploadFile* file = group->fileAt(f);
      allPaused = file->record.pauseupl != 0 && file->state() == kUpPaused;
    }
    // A refused account stays so until it is connected again: its files
    // do not go anywhere in this run.
    if (!allPaused && group->state != kGroupRefused && group->state != kGroupBadAnswer) return false;
    unfinished = true;
  }
  return true;
}

TransfersState ClientCore::transfersState() const {
  if (!created() || !ticked_) return TransfersState::kRunning;
  bool unfinished = false;
  if (!uploadsDone(unfinished)) return TransfersState::kRunning;
  bool paused = false;
  if (!downloads_->allSettled(paused)) return TransfersState::kRunning;
  return unfinished || paused || removedUnfinished_ > 0 ? TransfersState::kUnfinished
                                                        : TransfersState::kFinished;
}

std::vector<unsigned> ClientCore::takeRefusals() {
  std::vector<unsigned> out;
  out.swap(refusals_);
  return out;
}

std::u16string ClientCore::groupStateText(int32_t state, const std::u16string& project) {
  switch (state) {
    case kGroupConnected: return project;
    case kGroupConnecting: return loadString(204);
    case kGroupRetrying: return loadString(200);
    case kGroupRefused: return loadString(201);
    case kGroupBadAnswer: return loadString(202);
    default: return loadString(203);
  }
}

std::vector<ClientCore::GroupRow> ClientCore::groupRows() const {
  std::vector<GroupRow> out;
  if (!uploads_) return out;
  for (size_t g = 0; g < uploads_->groupCount(); ++g)
    out.push_back(groupRowOf(uploads_->groupAt(static_cast<int64_t>(g))->snapshot()));
  return out;
}

GroupRow ClientCore::groupRowOf(const UploadGroupSnapshot& group) const {
  GroupRow row;
  row.key = group.key;
  row.state = group.state;
  row.stateText = groupStateText(group.state, group.project);
  if (const UploadGroup* live = uploads_ ? uploads_->groupAt(uploads_->findGroup(group.key)) : nullptr)
    row.links = live->completed;
  return row;
}

// ---- The managers' events and the shell's queue ----------------------------------------

void ClientCore::report(CoreReport::Kind kind, std::u16string subject, std::u16string text, int32_t value) {
  ShellEvent e;
  e.kind = ShellEvent::kReport;
  e.report.kind = kind;
  e.report.subject = std::move(subject);
  e.report.text = std::move(text);
  e.report.value = value;
  shellEvents_.push_back(std::move(e));
}

void ClientCore::deliver() {
  ClientCoreCallback& shell = *callback_.load();
  // A shell that commands the core from a handler gets that call's events
  // at its end; what remains here follows.
  while (rowsChanged_ || !shellEvents_.empty()) {
    std::vector<ShellEvent> batch;
    batch.swap(shellEvents_);
    if (rowsChanged_) {
      rowsChanged_ = false;
      shell.rowsChanged();
    }
    for (const ShellEvent& e : batch) {
      switch (e.kind) {
        case ShellEvent::kReport: shell.report(e.report); break;
        case ShellEvent::kGroupChanged: shell.groupChanged(e.group); break;
        case ShellEvent::kGroupShown: shell.groupShown(e.group); break;
        case ShellEvent::kGroupClosed: shell.groupClosed(e.group.key); break;
        case ShellEvent::kLinkAdded: shell.linkAdded(e.group.key, e.link); break;
      }
    }
  }
}

void ClientCore::rowChanged(const TransferRow& row) {
  rows_.apply(row);
  rowsChanged_ = true;
}

void ClientCore::rowLeft(uint64_t id) {
  if (rows_.remove(id)) rowsChanged_ = true;
}

void ClientCore::activeChanged(int32_t delta) {
  // Every change of a queue is saved at the next save point.
  changed_ = true;
  active_ += delta;
  shutdown_.countChanged();
}

void ClientCore::refused(int32_t message) {
  const auto id = static_cast<unsigned>(message);
  refusals_.push_back(id);
  report(CoreReport::kRefused, {}, loadString(id), message);
}

void ClientCore::groupChanged(const UploadGroupSnapshot& group) {
  auto [it, fresh] = shownGroupState_.emplace(group.key, group.state);
  if (fresh || it->second != group.state) {
    it->second = group.state;
    report(CoreReport::kGroupState, group.key, groupStateText(group.state, group.project), group.state);
    if (group.state == kGroupConnected) adoptDue_ = true;
  }
  ShellEvent e;
  e.kind = ShellEvent::kGroupChanged;
  e.group = groupRowOf(group);
  shellEvents_.push_back(std::move(e));
}

void ClientCore::groupClosed(const std::u16string& key) {
  shownGroupState_.erase(key);
  report(CoreReport::kGroupClosed, key);
  ShellEvent e;
  e.kind = ShellEvent::kGroupClosed;
  e.group.key = key;
  shellEvents_.push_back(std::move(e));
}

void ClientCore::linkAdded(const std::u16string& key, const CompletedUpload& link) {
  report(CoreReport::kUploaded, link.name, link.link);
  ShellEvent e;
  e.kind = ShellEvent::kLinkAdded;
  e.group.key = key;
  e.link = link;
  shellEvents_.push_back(std::move(e));
}

}  // namespace brevlin
