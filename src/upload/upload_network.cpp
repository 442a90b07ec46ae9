#include "upload/upload_network.h"

#include <algorithm>

#include "core/resources.h"
#include "framework/work_record.h"
#include "platform/clock.h"
#include "service/service_commands.h"
#include "upload/upload_statuses.h"

namespace brevlin {

namespace {

bool isWaitingState(int32_t code) { return code == kUpWaitConnection || code == kUpQueued || code == kUpPaused; }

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
  state = kGroupConnecting;
  manager.groupStateChanged(this);
  startServiceCommand(kGroupGetPassword);
}

void UploadGroup::startServiceCommand(int32_t code) {
  runner.drop();
  // No worker of the group runs now: the copy it will read can be renewed.
  commandAccount_ = account;
  HttpCommandBase* command = nullptr;
  if (code == kGroupWaitReconnect)
    command = new HttpRestoreConnection(10000);
  else
    command = newServiceCommand(code);
  if (command) command->bind(code, &commandAccount_, &servers, nullptr);
  runner.install(command);
}

void UploadGroup::serviceFinished(int32_t code, int32_t result) {
  runner.drop();
  // A closed group asks nothing more, whatever the answer was.
  if (state == kGroupClosing) return;
  if (code == kGroupWaitReconnect) {
    state = kGroupConnecting;
    manager.groupStateChanged(this);
    startServiceCommand(kGroupGetPassword);
    return;
  }
  if (result == 1) {
    if (code == kGroupGetPassword) {
      startServiceCommand(kGroupGetServers);
    } else {
      state = kGroupConnected;
      manager.groupStateChanged(this);
    }
    return;
  }
  if (result == 3 || result == 4) {
    state = result == 3 ? kGroupRefused : kGroupBadAnswer;
    manager.groupStateChanged(this);
    return;
  }
  state = kGroupRetrying;
  manager.groupStateChanged(this);
  startServiceCommand(kGroupWaitReconnect);
}

void UploadGroup::close() {
  state = kGroupClosing;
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

bool UploadGroup::addPath(const std::u16string& path) {
  if (state == kGroupClosing || findFile(path) >= 0) return false;
  UploadRecord record;
  record.src = path;
  record.hname = account.accountName;
  addRecord(record);
  return true;
}

void UploadGroup::addRecord(const UploadRecord& record) {
  auto file = std::make_unique<UploadFile>();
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
  broadcastCode(3);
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
      switchFileState(*file, kUpClearCancelled, 0);
      break;
    case kUpRegister:
    case kUpClearHeld:
      break;
    default:
      switchFileState(*file, kUpTerminate, 0);
      break;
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
  file.runner.drop();
  if (file.record.pauseupl != 0 &&
      (code == kUpWaitConnection || code == kUpDigest || code == kUpConnect || code == kUpTransfer)) {
    code = kUpPaused;
    argument = 0;
  }
  file.client.clearAbort();
  file.client.meter().reset();
  noteWaiting(file, isWaitingState(code));
  file.account = account;
  file.runner.install(UploadStatusFactory(code, argument, &file.account, &servers, &file.record, &file.client));
}

void UploadGroup::tick() {
  runner.poll();
  if (runner.hasCommand()) {
    if (runner.isFinished()) serviceFinished(runner.currentStateCode(), runner.currentResult());
  } else {
    tickFiles();
  }
  if (state == kGroupClosing && runner.isFinished() && files.empty()) {
    state = kGroupIdle;
    manager.groupClosed(this);
  }
}

void UploadGroup::tickFiles() {
  size_t count = files.size();
  for (size_t i = 0; i < count;) {
    UploadFile& file = *files[i];
    file.runner.poll();
    manager.fileChanged(&file);
    if (file.runner.isFinished()) {
      const int32_t code = file.runner.currentStateCode();
      if (code == kUpTerminate) {
        std::unique_ptr<UploadFile> gone = std::move(files[i]);
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
        manager.fileRemoved(gone.get());
        gone.reset();
        --count;
        continue;
      }
      if (code == kUpQueued) {
        if (manager.canStartUpload()) switchFileState(file, kUpDigest, manager.digestSpeed());
      } else if (code != kUpPaused) {
        fileFinished(file, code, file.runner.currentResult());
      }
    }
    ++i;
  }
}

void UploadGroup::complete(UploadFile& file) {
  CompletedUpload done;
  done.name = file.record.name;
  done.size = file.record.fileSize();
  done.linkTime = file.record.shared(&UploadRecord::linkTime);
  done.link = file.record.shared(&UploadRecord::link);
  completed.push_back(std::move(done));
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
  if (result > 0) {
    switch (code) {
      case kUpWaitConnection:
        if (state == kGroupConnected) switchFileState(file, kUpQueued, 0);
        return;
      case kUpDigest:
        manager.storeDigest(&rec);
        switchFileState(file, kUpFileCheck, 0);
        return;
      case kUpSelectServer: switchFileState(file, kUpConnect, 0); return;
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
      case kUpConnect: switchFileState(file, kUpTransfer, 0); return;
      case kUpClearChanged: switchFileState(file, kUpDigest, manager.digestSpeed()); return;
      case kUpTransfer: switchFileState(file, kUpRegister, 0); return;
      case kUpRegister:
        complete(file);
        switchFileState(file, kUpTerminate, 0);
        return;
      case kUpClearExhausted: switchFileState(file, kUpResetServer, 0); return;
      case kUpRestart:
      case kUpTimeout: switchFileState(file, result, result == kUpDigest ? manager.digestSpeed() : 0); return;
      case kUpShowHeld:
        complete(file);
        switchFileState(file, rec.shared(&UploadRecord::dst).empty() ? kUpTerminate : kUpClearHeld, 0);
        return;
      default: switchFileState(file, kUpTerminate, 0); return;
    }
  }
  switch (code) {
    case kUpFileCheck:
    case kUpConnect:
    case kUpRegister: retry(file, code); return;
    case kUpTransfer: retry(file, kUpConnect); return;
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
    case kUpSelectServer: switchFileState(file, kUpShowNoServer, 0); return;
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

Network::~Network() {
  while (!groups_.empty()) groups_.pop_back();
}

int32_t Network::setting(const char16_t* key) const {
  int32_t value = 0;
  if (store_) store_->getInt(key, value);
  return value;
}

bool Network::canStartUpload() {
  int64_t total = 0, waiting = 0;
  for (const auto& g : groups_) {
    total += static_cast<int64_t>(g->fileCount());
    waiting += g->countWaiting();
  }
  return total - waiting < setting(u"upload") && waiting > 0;
}

bool Network::mayRetry(int32_t attempt) { return attempt < setting(u"attempts"); }

int32_t Network::timeoutMs() { return setting(u"timeout") * 1000; }

bool Network::mayRetryAfterTimeout(int32_t count) {
  const int32_t limit = setting(u"timeoutatt");
  return limit == 0 || count < limit;
}

int32_t Network::digestSpeed() { return setting(u"md5speed"); }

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
  row.rowKind = record.pauseupl != 0 ? 3 : 1;
  return row;
}

void Network::fileChanged(UploadFile* file) {
  TransferRow row = rowOf(file->record);
  Notification n;
  n.code = 4;
  n.reference = &row;
  broadcast(n);
}

void Network::fileRemoved(UploadFile* file) {
  Notification n;
  n.code = 5;
  n.text = file->record.src;
  broadcast(n);
}

void Network::groupStateChanged(UploadGroup* group) {
  Notification n;
  n.code = 17;
  n.reference = group;
  broadcast(n);
}

void Network::groupAccountSet(UploadGroup* group) { groupStateChanged(group); }

void Network::groupClosed(UploadGroup* group) {
  Notification n;
  n.code = 18;
  n.reference = group;
  broadcast(n);
  for (size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i].get() == group) closedGroups_.push_back(static_cast<int32_t>(i));
}

void Network::linkAdded(UploadGroup* group) {
  Notification n;
  n.code = 19;
  n.reference = group;
  broadcast(n);
}

void Network::groupRefresh(UploadGroup* group) {
  Notification n;
  n.code = 20;
  n.reference = group;
  broadcast(n);
}

void Network::lookupDigest(UploadRecord* record) { digestCache_.lookup(*record); }

void Network::storeDigest(UploadRecord* record) {
  digestCache_.store(*record, dayOfYear(platform::localTime()));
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
  const size_t count = groups_.size();
  for (size_t i = 0; i < count && i < groups_.size(); ++i) groups_[i]->tick();
  std::vector<int32_t> closed;
  closed.swap(closedGroups_);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it)
    if (*it >= 0 && static_cast<size_t>(*it) < groups_.size())
      groups_.erase(groups_.begin() + *it);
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
    delayed_.erase(delayed);
    if (target >= 0) groups_[static_cast<size_t>(target)]->addPath(path);
    return;
  }
  if (target >= 0) {
    groups_[static_cast<size_t>(target)]->addPath(path);
    return;
  }
  delayed_.push_back(path);
  TransferRow row;
  row.key = path;
  row.path = path;
  row.statusText = loadResourceString(321);
  row.hostName.push_back(u'?');
  row.rowKind = 1;
  Notification n;
  n.code = 4;
  n.reference = &row;
  broadcast(n);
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
  Notification n;
  n.code = 5;
  n.text = path;
  broadcast(n);
  delayed_.erase(delayed);
}

void Network::receive(const Notification& notification) {
  if (notification.code != 15) return;
  const int32_t index = findGroup(notification.text);
  if (index < 0) return;
  UploadGroup* group = groups_[static_cast<size_t>(index)].get();
  Notification selected;
  selected.code = 16;
  selected.reference = group;
  broadcast(selected);
  groupRefresh(group);
}

}  // namespace brevlin
