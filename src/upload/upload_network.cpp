#include "upload/upload_network.h"

#include <algorithm>
#include <atomic>

#include "core/resources.h"
#include "core/routines.h"
#include "core/settings.h"
#include "core/text.h"
#include "framework/trace.h"
#include "framework/work_record.h"
#include "net/result_names.h"
#include "platform/clock.h"
#include "service/http_command.h"
#include "service/service_commands.h"
#include "upload/upload_statuses.h"

namespace brevlin {

namespace {

bool isWaitingState(int32_t code) {
  return code == kUpWaitConnection || code == kUpQueued || code == kUpPaused;
}

// The events of a manager that nobody listens to.
class NoUploadEvents : public UploadEvents {
 public:
  void uploadRow(const TransferRow&) override {}
  void uploadAdded(uint64_t) override {}
  void uploadLeft(uint64_t, UploadOutcome) override {}
  void groupChanged(const UploadGroupSnapshot&) override {}
  void groupClosed(const UploadGroupSnapshot&) override {}
  void linkAdded(const UploadGroupSnapshot&, const CompletedUpload&) override {}
};

UploadEvents& noEvents() {
  static NoUploadEvents none;
  return none;
}

}  // namespace

// ---- UploadGroup ----------------------------------------------------------------

UploadGroup::UploadGroup(NetworkCallback& callback) : manager(callback) {}

UploadGroup::~UploadGroup() {
  runner.drop();
  while (!files.empty()) files.pop_back();
}

void UploadGroup::setAccount(const ServiceAccount& value, bool autoConnect) {
  account = value;
  manager.groupAccountSet(this);
  if (!autoConnect) return;
  setState(kGroupConnecting);
  startServiceCommand(kGroupGetPassword);
}

void UploadGroup::setState(int32_t next, int32_t result, const std::u16string& detail, bool notify) {
  if (tracing()) {
    StateChange change;
    change.owner = TraceOwner::UploadGroup;
    change.key = account.accountName;
    change.from = state;
    change.to = next;
    change.fromName = groupStateName(change.from);
    change.toName = groupStateName(change.to);
    change.result = result;
    change.resultName = groupResultName(result);
    change.detail = detail;
    traceStateChange(change);
  }
  state = next;
  if (notify) manager.groupStateChanged(this);
}

std::function<void()> UploadGroup::workerDone(uint64_t subject) {
  return [this, subject] {
    if (onWorkerDone) onWorkerDone(subject);
  };
}

void UploadGroup::startServiceCommand(int32_t code) {
  runner.drop();
  // No worker of the group runs now: the copy it will read can be renewed.
  commandAccount_ = account;
  HttpCommandBase* command = nullptr;
  if (code == kGroupWaitReconnect)
    command = new HttpTimedState(0, 1, 10000);
  else
    command = newServiceCommand(code);
  if (command) command->bind(code, &commandAccount_, &servers, nullptr);
  runner.install(command, workerDone(serial));
}

void UploadGroup::serviceFinished(int32_t code, int32_t result) {
  const std::u16string detail =
      result == kServiceDone || !runner.current() ? std::u16string() : runner.current()->failureDetail();
  runner.drop();
  // A closed group asks nothing more, whatever the answer was.
  if (state == kGroupClosing) return;
  if (code == kGroupWaitReconnect) {
    setState(kGroupConnecting, result);
    startServiceCommand(kGroupGetPassword);
    return;
  }
  if (result == kServiceDone) {
    if (code == kGroupGetPassword) {
      startServiceCommand(kGroupGetServers);
    } else {
      setState(kGroupConnected, result);
    }
    return;
  }
  if (result == kServiceRefused || result == kServiceBadAnswer) {
    setState(result == kServiceRefused ? kGroupRefused : kGroupBadAnswer, result, detail);
    return;
  }
  setState(kGroupRetrying, result, detail);
  startServiceCommand(kGroupWaitReconnect);
}

void UploadGroup::close() {
  setState(kGroupClosing, 0, {}, false);
  // The wait before a reconnection ends now; a request under way is not
  // waited for here (it ends by itself, and serviceFinished starts nothing
  // after it).
  if (!runner.hasThread()) runner.drop();
  manager.groupStateChanged(this);
  for (size_t i = 0; i < files.size(); ++i) cancelFile(i);
}

int32_t UploadGroup::findFile(const std::u16string& path) const {
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i]->record.src == path) return static_cast<int32_t>(i);
  return -1;
}

bool UploadGroup::addPath(const std::u16string& path, uint64_t id) {
  if (state == kGroupClosing || findFile(path) >= 0) return false;
  UploadRecord record;
  record.src = path;
  record.hname = account.accountName;
  addRecord(record, id);
  return true;
}

void UploadGroup::addRecord(const UploadRecord& record, uint64_t id) {
  auto file = std::make_unique<UploadFile>(id);
  file->record = record;
  file->record.name = fileNameOf(file->record.src);
  manager.lookupDigest(&file->record);
  UploadFile& added = *file;
  files.push_back(std::move(file));
  if (state != kGroupConnected)
    switchFileState(added, kUpWaitConnection, 0);
  else if (manager.canStartUpload())
    switchFileState(added, kUpDigest, manager.digestSpeed());
  else
    switchFileState(added, kUpQueued, 0);
  manager.fileAdded(&added);
  manager.fileChanged(&added);
}

void UploadGroup::cancelFile(size_t index) {
  UploadFile* file = fileAt(index);
  if (!file) return;
  switch (file->state()) {
    case kUpDigest:
    case kUpFileCheck:
    case kUpConnect:
    case kUpClearChanged:
    case kUpTransfer:
    // Waiting to retry, after the retries, after the service knew the file
    // or after it changed: a partial copy may be on the server all the same.
    case kUpRestart:
    case kUpTimeout:
    case kUpShowHeld:
    case kUpShowChanged: switchFileState(*file, kUpClearCancelled, 0); break;
    case kUpRegister:
    case kUpClearHeld: break;
    default: switchFileState(*file, kUpTerminate, 0); break;
  }
}

int32_t UploadGroup::countWaiting() const {
  // Counted as the statuses change (noteWaiting), so that admitting a
  // queued file costs the same in a queue of any length.
  return waiting_;
}

void UploadGroup::noteWaiting(UploadFile& file, bool waiting) {
  if (file.countedWaiting == waiting) return;
  file.countedWaiting = waiting;
  waiting_ += waiting ? 1 : -1;
}

void UploadGroup::switchFileState(UploadFile& file, int32_t code, int32_t argument) {
  const int32_t from = file.runner.currentStateCode();
  int32_t result = 0;
  std::u16string detail;
  const bool worked = file.runner.hasThread();
  if (file.runner.hasCommand() && file.runner.isFinished()) {
    result = file.runner.currentResult();
    if (result <= 0) {
      // What the failure said: the service's answer, or the FTP server's
      // last reply on the file's connection.
      detail = file.runner.current()->failureDetail();
      if (detail.empty() && from >= kUpSelectServer && from <= kUpClearExhausted && from != kUpFileCheck &&
          from != kUpRegister)
        detail = ftpReplyText(file.client.lastReply());
    }
  }
  file.runner.drop();
  if (worked && result > 0 && !file.record.detail().empty())
    file.record.setDetail(u"");
  else if (!detail.empty())
    file.record.setDetail(detail);
  if (file.record.pauseupl != 0 &&
      (code == kUpWaitConnection || code == kUpDigest || code == kUpConnect || code == kUpTransfer)) {
    code = kUpPaused;
    argument = 0;
  }
  if (tracing()) {
    StateChange change;
    change.owner = TraceOwner::UploadFile;
    change.key = file.record.src;
    change.from = from;
    change.to = code;
    change.fromName = uploadStateName(from);
    change.toName = uploadStateName(code);
    change.result = result;
    change.resultName = uploadResultName(from, result);
    change.detail = detail;
    traceStateChange(change);
  }
  // The temporary name is the record's before the login, so the save point
  // that follows this step writes it before any byte goes out: a kill during
  // the transfer leaves no copy on the server that nobody knows of.
  if (code == kUpConnect || code == kUpTransfer) nameRemoteTemporary(file.record);
  file.client.clearAbort();
  file.client.meter().reset();
  noteWaiting(file, isWaitingState(code));
  file.account = account;
  file.runner.install(
      UploadStatusFactory(code, argument, &file.account, &servers, &file.record, &file.client),
      workerDone(file.id));
}

void UploadGroup::tick() {
  runner.poll();
  if (runner.hasCommand()) {
    if (runner.isFinished()) serviceFinished(runner.currentStateCode(), runner.currentResult());
  } else {
    tickFiles();
  }
  if (state == kGroupClosing && runner.isFinished() && files.empty()) {
    setState(kGroupIdle, 0, {}, false);
    manager.groupClosed(this);
  }
}

void UploadGroup::tickFiles() {
  for (size_t i = 0; i < files.size();)
    if (!stepFile(i, true)) ++i;
}

bool UploadGroup::stepFile(size_t i, bool poll) {
  UploadFile& file = *files[i];
  if (poll) file.runner.poll();
  manager.fileChanged(&file);
  if (!file.runner.isFinished()) return false;
  const int32_t code = file.runner.currentStateCode();
  if (code == kUpTerminate) {
    std::unique_ptr<UploadFile> gone = std::move(files[i]);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    if (tracing()) {
      StateChange change;
      change.owner = TraceOwner::UploadFile;
      change.key = gone->record.src;
      change.from = code;
      change.fromName = uploadStateName(code);
      traceStateChange(change);
    }
    manager.fileRemoved(gone.get());
    gone.reset();
    return true;
  }
  if (code == kUpQueued) {
    if (manager.canStartUpload()) switchFileState(file, kUpDigest, manager.digestSpeed());
  } else if (code != kUpPaused) {
    fileFinished(file, code, file.runner.currentResult());
  }
  return false;
}

bool UploadGroup::advance(const std::vector<uint64_t>& woken) {
  bool moved = false;
  if (runner.hasCommand()) {
    // A timed wait is not finished before a tick polls it; a worker is.
    if (runner.isFinished()) {
      serviceFinished(runner.currentStateCode(), runner.currentResult());
      moved = true;
    }
    // Files are not ticked while the group waits for the service.
    if (runner.hasCommand()) return moved;
  }
  const bool whole = std::find(woken.begin(), woken.end(), serial) != woken.end();
  if (whole) {
    // The group's command ended: files that finished meanwhile were left
    // waiting for it.
    for (size_t i = 0; i < files.size();)
      if (!advanceFile(i, moved)) ++i;
  } else {
    for (uint64_t id : woken) {
      // A comparison of ids per file; the named file alone takes a step.
      const auto it = std::find_if(files.begin(), files.end(), [id](const auto& f) { return f->id == id; });
      if (it != files.end()) advanceFile(static_cast<size_t>(it - files.begin()), moved);
    }
  }
  if (state == kGroupClosing && runner.isFinished() && files.empty()) {
    setState(kGroupIdle, 0, {}, false);
    manager.groupClosed(this);
  }
  return moved;
}

bool UploadGroup::advanceFile(size_t i, bool& moved) {
  // A status that ends at once (choosing a server, terminating) is followed
  // at once too; timed statuses keep their pace, as they are not finished
  // before a tick polls them.
  for (int steps = 0; steps < 8; ++steps) {
    CommandRunner& r = files[i]->runner;
    const int32_t before = r.currentStateCode();
    if (!r.hasCommand() || !r.isFinished() || before == kUpQueued || before == kUpPaused) return false;
    if (stepFile(i, false)) {
      moved = true;
      return true;
    }
    if (files[i]->state() == before) return false;
    moved = true;
  }
  return false;
}

void UploadGroup::admitQueued() {
  if (runner.hasCommand()) return;
  for (auto& f : files) {
    UploadFile& file = *f;
    if (file.runner.isFinished() && file.state() == kUpQueued && manager.canStartUpload()) {
      switchFileState(file, kUpDigest, manager.digestSpeed());
      manager.fileChanged(&file);
    }
  }
}

void UploadGroup::complete(UploadFile& file) {
  CompletedUpload done;
  done.name = file.record.name;
  done.size = file.record.fileSize();
  done.linkTime = file.record.shared(&UploadRecord::linkTime);
  done.link = file.record.shared(&UploadRecord::link);
  completed.push_back(std::move(done));
  file.linked = true;
  manager.linkAdded(this);
}

void UploadGroup::retry(UploadFile& file, int32_t resume) {
  if (manager.mayRetry(file.attempts)) {
    ++file.attempts;
    file.record.delayMs = 3000;
    file.record.returnState = resume;
    switchFileState(file, kUpRestart, 0);
    return;
  }
  file.attempts = 0;
  file.record.delayMs = manager.timeoutMs();
  if (manager.mayRetryAfterTimeout(file.timeoutRetries)) {
    ++file.timeoutRetries;
    file.record.returnState = resume;
    switchFileState(file, kUpRestart, 0);
    return;
  }
  file.timeoutRetries = 0;
  switchFileState(file, kUpClearExhausted, 0);
}

void UploadGroup::fileFinished(UploadFile& file, int32_t code, int32_t result) {
  UploadRecord& rec = file.record;
  // What follows comes from the status's row (upload_statuses.cpp) where it
  // is one status; the cases below decide the others.
  const UploadStatusRow* row = uploadStatusRow(code);
  const int32_t follow = !row ? kUpTerminate : result > 0 ? row->onSuccess : row->onFailure;
  if (follow > 0) {
    switchFileState(file, follow, follow == kUpDigest ? manager.digestSpeed() : 0);
    return;
  }
  if (follow == kUpFollowReturn) {
    switchFileState(file, result, result == kUpDigest ? manager.digestSpeed() : 0);
    return;
  }
  if (follow == kUpFollowRetry) {
    retry(file, code);
    return;
  }
  if (result > 0) {
    switch (code) {
      case kUpWaitConnection:
        if (state == kGroupConnected) switchFileState(file, kUpQueued, 0);
        return;
      case kUpDigest:
        manager.storeDigest(&rec);
        switchFileState(file, kUpFileCheck, 0);
        return;
      case kUpResetServer:
        rec.returnState = kUpQueued;
        switchFileState(file, kUpTimeout, 0);
        return;
      case kUpFileCheck:
        if (result == 3)
          switchFileState(file, kUpShowHeld, 0);
        else
          switchFileState(file, kUpSelectServer, 0);
        return;
      case kUpRegister:
        complete(file);
        switchFileState(file, kUpTerminate, 0);
        return;
      case kUpClearBadCopy: {
        // Paused for good, with the cause in the row: what the server
        // showed, and how often the file went out whole.
        const std::u16string cause = rec.detail();
        rec.pauseupl = 1;
        switchFileState(file, kUpPaused, kBadCopyText);
        rec.setDetail(cause + u"; sent whole " + decimal(file.badCopies) + u" times, paused");
        return;
      }
      case kUpShowHeld:
        complete(file);
        switchFileState(file, rec.shared(&UploadRecord::dst).empty() ? kUpTerminate : kUpClearHeld, 0);
        return;
      default: switchFileState(file, kUpTerminate, 0); return;
    }
  }
  switch (code) {
    case kUpTransfer:
      if (result == kUploadBadCopy && ++file.badCopies >= kMaxBadCopies) {
        switchFileState(file, kUpClearBadCopy, 0);
        return;
      }
      retry(file, kUpConnect);
      return;
    case kUpWaitConnection:
    case kUpDigest:
      if (result == kDigestChanged) {
        if (state == kGroupConnected) switchFileState(file, kUpShowChanged, 0);
      } else if (result == kDigestEmpty) {
        switchFileState(file, kUpShowEmpty, 0);
      } else {
        switchFileState(file, kUpShowUnreadable, 0);
      }
      return;
    case kUpShowChanged:
      // The file on disk is another one now: its digest is taken again
      // before the service is asked about it.
      rec.setShared(&UploadRecord::md5, u"");
      switchFileState(file, kUpClearChanged, 0);
      return;
    default: switchFileState(file, kUpTerminate, 0); return;
  }
}

// ---- Network ------------------------------------------------------------------------

Network::Network(UploadEvents* events) : events_(events ? *events : noEvents()) {}

Network::~Network() {
  while (!groups_.empty()) groups_.pop_back();
}

int32_t Network::setting(const char16_t* key) const {
  int32_t value = 0;
  if (store_) store_->getInt(key, value);
  return value;
}

const ConfigStore& Network::settings() const {
  static const ConfigStore none;  // without a store: every setting's default
  return store_ ? *store_ : none;
}

bool Network::canStartUpload() {
  if (holdSlots) return false;
  int64_t total = 0, waiting = 0;
  for (const auto& g : groups_) {
    total += static_cast<int64_t>(g->fileCount());
    waiting += g->countWaiting();
  }
  return total - waiting < uploadSlots(settings()) && waiting > 0;
}

bool Network::mayRetry(int32_t attempt) { return attempt < retryAttempts(settings()); }

int32_t Network::timeoutMs() { return timeoutMilliseconds(settings()); }

bool Network::mayRetryAfterTimeout(int32_t count) {
  const int32_t limit = timeoutAttempts(settings());
  return limit == 0 || count < limit;
}

int32_t Network::digestSpeed() { return setting(u"md5speed"); }

std::u16string uploadResultName(int32_t state, int32_t result) {
  if (state == kUpWaitConnection || state == kUpDigest) {
    switch (result) {
      case kDigestOk: return u"done";
      case kDigestUnreadable: return u"unreadable";
      case kDigestChanged: return u"changed";
      case kDigestEmpty: return u"empty";
      default: return {};
    }
  }
  if (state == kUpRestart || state == kUpTimeout) return result > 0 ? u"resume" : std::u16string();
  switch (result) {
    case kUploadDone: return u"done";
    case kUploadNotHeld: return u"not held";
    case kUploadHeld: return u"held";
    case kUploadFailed: return u"failed";
    case kUploadBadAnswer: return u"bad answer";
    case kUploadBadCopy: return u"copy shown at another size";
    default: return {};
  }
}

std::u16string groupResultName(int32_t result) {
  switch (result) {
    case kServiceDone: return u"done";
    case kServiceNoAnswer: return u"no answer";
    case kServiceRefused: return u"refused";
    case kServiceBadAnswer: return u"bad answer";
    default: return {};
  }
}

TransferRow Network::rowOf(const UploadRecord& record) {
  const ProgressSnapshot s = record.snapshot();
  TransferRow row;
  row.key = record.src;
  row.path = record.src;
  row.size = s.size;
  row.statusText = s.statusText;
  row.hostName = record.hname;
  row.progressText = s.progressText;
  row.percent = s.percent;
  row.upload = true;
  row.paused = record.pauseupl != 0;
  row.rowKind = row.paused ? kRowStopped : kRowUpload;
  row.doneBytes = s.doneBytes;
  row.speed = s.speed;
  row.secondsLeft = s.secondsLeft;
  row.connections = s.connections;
  row.file = record.src;
  row.detail = s.detail;
  return row;
}

namespace {

// The row of a path that waits for an account.
TransferRow delayedRow(const std::u16string& path, uint64_t id) {
  TransferRow row;
  row.id = id;
  row.key = path;
  row.path = path;
  row.statusText = loadResourceString(321);
  row.hostName.push_back(u'?');
  row.rowKind = kRowUpload;
  row.upload = true;
  row.file = path;
  return row;
}

}  // namespace

std::vector<TransferRow> Network::views() const {
  std::vector<TransferRow> out;
  for (const auto& g : groups_)
    for (const auto& f : g->files) {
      TransferRow row = rowOf(f->record);
      row.id = f->id;
      row.state = f->state();
      out.push_back(std::move(row));
    }
  for (size_t i = 0; i < delayed_.size(); ++i) out.push_back(delayedRow(delayed_[i], delayedIds_[i]));
  return out;
}

uint64_t Network::resumeStamp() const {
  uint64_t stamp = groups_.size();
  for (const auto& g : groups_) {
    stamp = (stamp ^ g->files.size()) * 0x100000001B3ull;
    for (const auto& f : g->files)
      stamp =
          (stamp ^ (f->record.resumeChangeCount() * 0xC2B2AE3D27D4EB4Full + f->id)) * 0x100000001B3ull;
  }
  return stamp;
}

void Network::fileChanged(UploadFile* file) {
  // Every text and number of a row is the record's (whose setters count
  // their changes), but for the state and the pause.
  const uint64_t changes = file->record.changeCount();
  const int32_t state = file->state();
  if (file->rowSent && file->rowChanges == changes && file->rowState == state &&
      file->rowPaused == file->record.pauseupl)
    return;
  file->rowSent = true;
  file->rowChanges = changes;
  file->rowState = state;
  file->rowPaused = file->record.pauseupl;
  TransferRow row = rowOf(file->record);
  row.id = file->id;
  row.state = state;
  events_.uploadRow(row);
}

void Network::fileAdded(UploadFile* file) { events_.uploadAdded(file->id); }

void Network::fileRemoved(UploadFile* file) {
  events_.uploadLeft(file->id, file->linked ? UploadOutcome::kLinked : UploadOutcome::kUnfinished);
}

void Network::groupStateChanged(UploadGroup* group) { events_.groupChanged(group->snapshot()); }

void Network::groupAccountSet(UploadGroup* group) { groupStateChanged(group); }

void Network::groupClosed(UploadGroup* group) {
  events_.groupClosed(group->snapshot());
  for (size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i].get() == group) closedGroups_.push_back(static_cast<int32_t>(i));
}

void Network::linkAdded(UploadGroup* group) {
  if (!group->completed.empty()) events_.linkAdded(group->snapshot(), group->completed.back());
}

void Network::setWakeUp(std::function<void()> wake) {
  auto next = wake ? std::make_shared<std::function<void()>>(std::move(wake)) : nullptr;
  std::lock_guard<std::mutex> guard(wakeLock_);
  wake_ = std::move(next);
}

void Network::wakeUp(uint64_t subject) {
  std::shared_ptr<std::function<void()>> wake;
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    woken_.push_back(subject);
    wake = wake_;
  }
  if (wake) (*wake)();
}

void Network::advance() {
  std::vector<uint64_t> woken;
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    woken.swap(woken_);
  }
  bool moved = false;
  for (const auto& group : groups_) moved = group->advance(woken) || moved;
  // A freed slot starts the next queued file at once, in group order.
  if (moved)
    for (size_t i = 0; i < groups_.size(); ++i) groups_[i]->admitQueued();
  removeClosedGroups();
}

void Network::lookupDigest(UploadRecord* record) {
  digestCache_.lookup(*record, fileTimeText(platform::nowFileTime()));
}

void Network::storeDigest(UploadRecord* record) {
  digestCache_.store(*record, dayOfYear(platform::localTime()), fileTimeText(platform::nowFileTime()));
}

bool Network::loadDigestCache() {
  digestCache_.clear();
  const std::u16string name = loadResourceString(static_cast<int32_t>(res::kDigestCachePath));
  if (!store_ || name.empty()) return false;
  std::u16string folder;
  if (!store_->storeFolder(folder)) return false;
  ConfigStore file(folder);
  if (!file.load(name)) return false;
  digestCache_.loadFrom(file, dayOfYear(platform::localTime()));
  return true;
}

bool Network::saveDigestCache() {
  const std::u16string name = loadResourceString(static_cast<int32_t>(res::kDigestCachePath));
  if (!store_ || name.empty()) return false;
  std::u16string folder;
  if (!store_->storeFolder(folder)) return false;
  ConfigStore file(folder);
  digestCache_.saveTo(file);
  return file.save(name).written;
}

void Network::tick() {
  for (const auto& group : groups_) group->tick();
  removeClosedGroups();
}

void Network::removeClosedGroups() {
  std::vector<int32_t> closed;
  closed.swap(closedGroups_);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it)
    if (*it >= 0 && static_cast<size_t>(*it) < groups_.size()) groups_.erase(groups_.begin() + *it);
}

UploadGroup* Network::groupAt(int64_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= groups_.size()) return nullptr;
  return groups_[static_cast<size_t>(index)].get();
}

int32_t Network::findGroup(const std::u16string& accountKey) const {
  if (accountKey.empty()) return -1;
  for (size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i]->accountKey() == accountKey) return static_cast<int32_t>(i);
  return -1;
}

int32_t Network::addOrUpdateGroup(const ServiceAccount& account, bool autoConnect) {
  int32_t index = findGroup(account.accountName);
  if (index < 0) {
    groups_.push_back(std::make_unique<UploadGroup>(*this));
    groups_.back()->onWorkerDone = [this](uint64_t subject) { wakeUp(subject); };
    index = static_cast<int32_t>(groups_.size() - 1);
  }
  groups_[static_cast<size_t>(index)]->setAccount(account, autoConnect);
  return index;
}

void Network::closeGroup(const std::u16string& accountKey) {
  const int32_t index = findGroup(accountKey);
  if (index >= 0) groups_[static_cast<size_t>(index)]->close();
}

void Network::addFile(const std::u16string& path, const std::u16string& accountKey) {
  logWork(WorkRecord(kWorkUpload).set(kFieldSrc, path).set(kFieldAccount, accountKey));
  for (const auto& g : groups_)
    if (g->findFile(path) >= 0) return;
  const int32_t target = findGroup(accountKey);
  auto delayed = std::find(delayed_.begin(), delayed_.end(), path);
  if (delayed != delayed_.end()) {
    if (accountKey.empty()) return;
    // The file takes over the path's id, and with it its row.
    const auto at = delayed - delayed_.begin();
    const uint64_t id = delayedIds_[static_cast<size_t>(at)];
    delayed_.erase(delayed);
    delayedIds_.erase(delayedIds_.begin() + at);
    if (target >= 0) groups_[static_cast<size_t>(target)]->addPath(path, id);
    return;
  }
  if (target >= 0) {
    groups_[static_cast<size_t>(target)]->addPath(path);
    return;
  }
  delayed_.push_back(path);
  delayedIds_.push_back(nextTransferId());
  events_.uploadRow(delayedRow(path, delayedIds_.back()));
}

void Network::removeFile(const std::u16string& path) {
  for (const auto& g : groups_) {
    const int32_t index = g->findFile(path);
    if (index >= 0) {
      g->cancelFile(static_cast<size_t>(index));
      return;
    }
  }
  auto delayed = std::find(delayed_.begin(), delayed_.end(), path);
  if (delayed == delayed_.end()) return;
  const auto at = delayed - delayed_.begin();
  events_.uploadLeft(delayedIds_[static_cast<size_t>(at)], UploadOutcome::kDropped);
  delayed_.erase(delayed);
  delayedIds_.erase(delayedIds_.begin() + at);
}

}  // namespace brevlin
