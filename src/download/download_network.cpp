/*
 * Runs the download queue: each DownloadItem holds a CommandRunner whose installed command is the
 * item's current state. When a command finishes, nextState picks the following state from the
 * state's row and changeState installs it. tick polls every unfinished item, while advance handles
 * only the items whose worker thread reported through wakeUp; both erase removed items afterwards
 * and hand free slots to waiting items in queue order. Unfinished items are counted by link and
 * file identifier so that addDownload can refuse duplicates, and saveQueue and loadQueue keep the
 * unfinished items in the configuration under indexed keys.
 */
#include "download/download_network.h"

#include "core/config_store.h"
#include "core/resources.h"
#include "core/routines.h"
#include "core/scramble.h"
#include "core/settings.h"
#include "core/startup.h"
#include "download/download_states.h"
#include "download/http_download.h"
#include "download/http_probe.h"
#include "framework/trace.h"
#include "framework/work_record.h"
#include "service/service_account.h"

namespace brevlin {

namespace {

// Stored queue keys.
constexpr char16_t kCount[] = u"dgroups";
// Every per-item list key. saveQueue cuts each of these lists to the new item count, and loadQueue
// passes them to presentItems to find which indexes the store still holds.
constexpr const char16_t* kItemKeys[] = {u"cname", u"hasp", u"dgname", u"dir",  u"file", u"fsizeL", u"fsizeH",
                                         u"dhost", u"surl", u"url",    u"dkey", u"fid",  u"dpause"};

// The indexed store key of list `base` for item i, as ConfigStore::itemKey builds it.
std::u16string key(const char16_t* base, int64_t i) { return ConfigStore::itemKey(base, i); }

// The events of a manager that nobody listens to.
class NoDownloadEvents : public DownloadEvents {
 public:
  void downloadRow(const TransferRow&) override {}
  void downloadChanged(uint64_t, DownloadChange) override {}
  void downloadLeft(uint64_t, DownloadOutcome) override {}
  void downloadRefused(int32_t) override {}
};

// A function-local static: every manager built without events shares this one listener, which is
// created on first use.
DownloadEvents& noEvents() {
  static NoDownloadEvents none;
  return none;
}

// v starts at 0, so the result is 0 unless getInt writes a value.
int32_t readInt(const ConfigStore& config, const std::u16string& name) {
  int32_t v = 0;
  config.getInt(name, v);
  return v;
}

}  // namespace

// ---- Items --------------------------------------------------------------------

DownloadItem::DownloadItem(DownloadNetwork& owner) : manager(owner), account_(new ServiceAccount) {}

// The runner is dropped before any member is destroyed, so the command ends while the record and
// account it was given pointers to still exist.
DownloadItem::~DownloadItem() { runner.drop(); }

// A service link shows its account's name as the host. A plain link becomes its own only candidate
// link, and resumeDownload refills that list the same way.
void DownloadItem::initialize(const ServiceAccount& account, const DownloadRecord& source) {
  *account_ = account;
  record = source;
  if (record.isServiceLink)
    record.accountName = account_->accountName;
  else
    record.candidateLinks.push_back(record.link);
  manager.switchState(*this, manager.firstState(*this));
}

TransferRow downloadRow(const DownloadItem& item) {
  TransferRow row;
  const DownloadRecord& r = item.record;
  // One snapshot feeds size, done bytes, speed and percent, so the row's numbers describe the same
  // moment.
  const ProgressSnapshot s = r.snapshot();
  row.id = item.id;
  row.key = r.link;
  row.path = r.shared(&DownloadRecord::name);
  row.size = s.size;
  row.statusText = s.statusText;
  row.hostName = r.accountName;
  row.progressText = s.progressText;
  row.percent = s.percent;
  row.finished = item.isFinished();
  row.paused = r.paused == 1;
  row.rowKind = row.finished ? kRowFinished : row.paused ? kRowStopped : kRowDownload;
  // A finished row shows its done bytes as the full size, whatever the last snapshot counted.
  row.doneBytes = row.finished ? s.size : s.doneBytes;
  row.speed = s.speed;
  row.secondsLeft = s.secondsLeft;
  row.connections = s.connections;
  row.state = item.state();
  row.file = r.shared(&DownloadRecord::file);
  row.detail = s.detail;
  return row;
}

std::u16string downloadResultName(int32_t result) {
  switch (result) {
    case kDownloadDone: return u"done";
    case kDownloadNoAnswer: return u"no answer";
    case kDownloadBadAnswer: return u"unexpected answer";
    case kDownloadTransferFailed: return u"transfer failed";
    case kDownloadNotExists: return u"not exists";
    case kDownloadCodeRefused: return u"premium code refused";
    case kDownloadLinkRefused: return u"link refused";
    case kDownloadNoPoints: return u"no points";
    case kDownloadServiceError: return u"service error";
    case kDownloadNoServers: return u"no servers";
    case kDownloadCannotSize: return u"cannot size the temporary file";
    case kDownloadCannotOpen: return u"cannot open the temporary file";
    case kDownloadLimit: return u"limit";
    case kDownloadOldVersion: return u"old version";
    case kDownloadBanned: return u"banned";
    case kDownloadNoRanges: return u"byte ranges not honoured";
    case kDownloadNoRoom: return u"not enough free disk space";
    case kDownloadFirstBytesMissing: return u"first bytes missing";
    default: return {};
  }
}

// ---- The manager ------------------------------------------------------------------

DownloadNetwork::DownloadNetwork(ConfigStore& store, UploadGroupFinder* finder, DownloadEvents* events)
    : config(store), uploads(finder), events_(events ? *events : noEvents()) {}

DownloadNetwork::~DownloadNetwork() {
  // Last to first, each waiting for its command's thread.
  while (!items_.empty()) items_.pop_back();
}

void DownloadNetwork::setIdentity(const std::u16string& id, const std::u16string& code) {
  appid = id;
  pin = code;
}

// The fallback is read on each call, so an endpoint set later applies to every account made after
// that.
std::u16string DownloadNetwork::serviceEndpoint() const {
  return endpoint.empty() ? loadString(res::kServiceUrl) : endpoint;
}

std::u16string DownloadNetwork::serviceHosts() const {
  return hosts.empty() ? loadString(res::kServiceHosts) : hosts;
}

void DownloadNetwork::makeDefaultAccount(ServiceAccount& out) const {
  // The account starts empty: login, pass, project and accountName stay empty, and only endpoint,
  // appid and pin are filled in.
  out = ServiceAccount{};
  out.endpoint = serviceEndpoint();
  out.appid = appid;
  out.pin = pin;
}

// Counts the idle items and returns the rest. An item is idle if it waits for a slot, is ready or
// is paused, and a paused item that is also waiting counts once. Example: 5 items, one ready, one
// paused and one waiting unpaused gives 2 and sets waiting.
int64_t DownloadNetwork::runningCount(bool& waiting) const {
  int64_t idle = 0;
  waiting = false;
  for (const auto& item : items_) {
    const int32_t s = item->state();
    const bool paused = item->record.paused == 1;
    if (s == kStateWaitSlot && !paused) waiting = true;
    if (s == kStateWaitSlot || s == kStateReady || paused) ++idle;
  }
  return static_cast<int64_t>(items_.size()) - idle;
}

bool DownloadNetwork::mayStartDownload() {
  bool waiting = false;
  // Example with 3 slots: true while 3 or fewer items count as running, false at 4. holdSlots
  // makes the limit 0, which refuses once any item counts as running.
  return (holdSlots ? 0 : downloadSlots(config)) >= runningCount(waiting);
}

void DownloadNetwork::startWaiting() {
  bool waiting = false;
  // free can be zero or negative when more items run than the setting now allows; then nothing
  // starts, and no running item is stopped. With 3 slots and 1 running, the first two unpaused
  // waiting items in queue order start.
  int64_t free = (holdSlots ? 0 : downloadSlots(config)) - runningCount(waiting);
  for (const auto& entry : items_) {
    if (!waiting || free <= 0) break;
    DownloadItem& item = *entry;
    if (item.state() != kStateWaitSlot || item.record.paused == 1 || item.removeRequested) continue;
    switchState(item, resolveState(item));
    // Counted down here instead of counted again: each item just started now holds one of the free
    // slots.
    --free;
  }
}

bool DownloadNetwork::mayRetry(int32_t attemptCount) {
  // The cast keeps attemptCount + 1 from overflowing. With "attempts" at 3: 0 and 1 allow a retry,
  // 2 does not, so a series gets two retries.
  return retryAttempts(config) > static_cast<int64_t>(attemptCount) + 1;
}

int32_t DownloadNetwork::retryDelayMs() { return timeoutMilliseconds(config); }

int32_t DownloadNetwork::resolveState(const DownloadItem& item) const {
  // A plain link is probed. A service link is resolved by its file identifier when it has one, and
  // by its link otherwise.
  if (!item.record.isServiceLink) return kStateProbe;
  return item.record.fileId.empty() ? kStateResolveLink : kStateResolveId;
}

int32_t DownloadNetwork::firstState(const DownloadItem& item) {
  if (item.record.paused == 1) return kStatePaused;
  // Behind a download that waits for a slot, a new one waits too: slots go
  // in queue order. From the newest: a queue being filled has its waiting
  // downloads at the end.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if ((*it)->state() == kStateWaitSlot && (*it)->record.paused != 1) return kStateWaitSlot;
  // With nobody waiting, the item starts only if the limit allows it.
  if (!mayStartDownload()) return kStateWaitSlot;
  return resolveState(item);
}

void DownloadNetwork::switchState(DownloadItem& item, int32_t code) {
  // result 0, no detail and worked false: the item's failure detail stays as it was, neither
  // cleared nor replaced.
  changeState(item, code, item.runner.currentStateCode(), 0, {}, false);
}

void DownloadNetwork::changeState(DownloadItem& item, int32_t code, int32_t from, int32_t result,
                                  const std::u16string& detail, bool worked) {
  // Dropped first, so the old command (and its worker) has ended before a new command gets
  // pointers to the same record and account.
  item.runner.drop();
  // A failure keeps what caused it for the status tooltip; a step of work
  // that went well clears it.
  if (worked && result == kDownloadDone)
    item.record.setDetail(u"");
  else if (!detail.empty())
    item.record.setDetail(detail);
  if (tracing()) {
    StateChange change;
    change.owner = TraceOwner::Download;
    change.key = item.record.link;
    change.from = from;
    // A code of 0 or less is traced as state 0.
    change.to = code > 0 ? code : 0;
    change.fromName = downloadStateName(change.from);
    change.toName = downloadStateName(change.to);
    change.result = result;
    change.resultName = downloadResultName(result);
    change.detail = detail;
    traceStateChange(change);
  }
  // A code of 0 or less only traces: the item keeps no command, and tickItem then marks it for
  // removal.
  if (code <= 0) return;
  // A worker that finished wakes the ticking thread, so that the next state
  // starts at once instead of on the next tick.
  item.runner.install(DownloadStateFactory(code, retryDelayMs(), &item.account(), nullptr, &item.record),
                      [this, id = item.id] { wakeUp(id); });
}

void DownloadNetwork::setWakeUp(std::function<void()> wake) {
  // The function is wrapped outside the lock. wakeUp copies the pointer under the lock and calls
  // it outside, so replacing it during a call neither blocks nor destroys the function being
  // called.
  auto next = wake ? std::make_shared<std::function<void()>>(std::move(wake)) : nullptr;
  std::lock_guard<std::mutex> guard(wakeLock_);
  wake_ = std::move(next);
}

void DownloadNetwork::wakeUp(uint64_t id) {
  std::shared_ptr<std::function<void()>> wake;
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    // Queued even without a wake function, so the next advance still sees it. An id can appear
    // twice; advance skips repeats.
    woken_.push_back(id);
    wake = wake_;
  }
  if (wake) (*wake)();
}

// Only marks the record and tells the events; the caller installs the paused state.
void DownloadNetwork::pause(DownloadItem& item) {
  item.record.paused = 1;
  events_.downloadChanged(item.id, DownloadChange::kStopped);
}

int32_t DownloadNetwork::nextState(DownloadItem& item, int32_t state, int32_t result) {
  DownloadRecord& rec = item.record;
  // A retry adds an attempt; a refusal resets the count to 0, so the next series of failures
  // starts fresh.
  auto retry = [&] {
    const bool again = mayRetry(item.attemptCount);
    item.attemptCount = again ? item.attemptCount + 1 : 0;
    return again;
  };

  // What follows comes from the state's row (download_states.cpp).
  const DownloadStateRow* row = downloadStateRow(state);
  int32_t next = kStateNoRule;
  if (!row) {
    // A state without a row: success leads to the no-rule state, and a failure leads to the state
    // its result enters.
    next = result == kDownloadDone ? kStateNoRule : stateEnteredBy(result);
  } else if (row->follow == DownloadFollow::Retry) {
    // For a single-thread download in a row marked this way, `once` short-circuits retry(), so
    // attemptCount is left unchanged.
    const bool once = (row->effects & kEffectSingleThreadNoRetry) && rec.singleThread;
    next = !once && retry() ? row->next : row->otherwise;
  } else if (row->follow == DownloadFollow::Always) {
    next = row->next;
  } else if (result != kDownloadDone) {
    next = stateEnteredBy(result);
  } else {
    if (row->effects & kEffectClearsAttempts) item.attemptCount = 0;
    if (row->effects & kEffectDropsPremiumCode) rec.premiumCode.clear();
    // A successful step of a WithSlot row goes on only if a slot is free; otherwise it takes the
    // row's other state.
    next = row->follow == DownloadFollow::WithSlot && !mayStartDownload() ? row->otherwise : row->next;
  }

  // The kNext codes are not states themselves; here they are turned into one.
  switch (next) {
    case kNextResolve: return resolveState(item);
    // A plain link, or a service link without a file identifier, transfers again; a service link
    // with a file identifier is resolved again first.
    case kNextRetransfer: return !rec.isServiceLink || rec.fileId.empty() ? kStateTransfer : kStateResolveId;
    case kNextPause:
      // The refusals the user is told of besides the paused row.
      if (state == kStateLimit) events_.downloadRefused(kRefusedLimit);
      if (state == kStateOldVersion) events_.downloadRefused(kRefusedOldVersion);
      if (state == kStateBanned) events_.downloadRefused(kRefusedBanned);
      pause(item);
      return kStatePaused;
    default: return next;
  }
}

DownloadItem* DownloadNetwork::find(uint64_t id) {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

// An unfinished item wins at once. Otherwise the first finished item with the link in queue order
// is returned.
uint64_t DownloadNetwork::idOf(const std::u16string& link) const {
  uint64_t first = 0;
  for (const auto& item : items_) {
    if (item->record.link != link) continue;
    if (!item->isFinished()) return item->id;
    if (!first) first = item->id;
  }
  return first;
}

void DownloadNetwork::list(DownloadItem& item) {
  // Unlisting first keeps a second list() from counting the item twice.
  unlist(item);
  ++keyChanges_;
  item.listed = true;
  // The keys are kept as listed, so unlist counts down the same keys even if the record's link or
  // identifier changed since.
  item.listedLink = item.record.link;
  item.listedId = item.record.fileId;
  ++unfinishedLinks_[item.listedLink];
  if (!item.listedId.empty()) ++unfinishedIds_[item.listedId];
}

void DownloadNetwork::countDown(std::unordered_map<std::u16string, int32_t>& map, const std::u16string& key) {
  auto it = map.find(key);
  // Erased at zero, so the count() tests in addDownload see only live keys. A key that is not in
  // the map is ignored.
  if (it != map.end() && --it->second <= 0) map.erase(it);
}

void DownloadNetwork::unlist(DownloadItem& item) {
  // Counted even when the item was not listed, so every list or unlist changes resumeStamp.
  ++keyChanges_;
  if (!item.listed) return;
  item.listed = false;
  countDown(unfinishedLinks_, item.listedLink);
  if (!item.listedId.empty()) countDown(unfinishedIds_, item.listedId);
}

DownloadItem& DownloadNetwork::append() {
  items_.push_back(std::make_unique<DownloadItem>(*this));
  // byId_ holds a raw pointer into the unique_ptr. eraseItems removes both together.
  byId_[items_.back()->id] = items_.back().get();
  return *items_.back();
}

bool DownloadNetwork::addDownload(const DownloadRequest& request) {
  logWork(WorkRecord(kWorkDownload)
              .set(kFieldUrl, request.link)
              .set(kFieldDir, request.dir)
              .set(kFieldPassword, request.premiumCode));
  DownloadRecord record;
  record.name = request.link;
  record.link = request.link;
  record.fileId = request.fileId;
  // Never the root: a request without a folder goes to the download folder.
  record.dir = request.dir.empty() ? downloadFolder(config) : request.dir;
  record.premiumCode = request.premiumCode;
  record.accountName = request.accountName;
  record.isServiceLink = request.isServiceLink;

  ServiceAccount account;
  // The group lookup comes first because a download under a group account skips the
  // file-identifier test; the link test applies to every request.
  const bool group = uploads && uploads->findGroupAccount(request.accountName, account);
  // Against the unfinished items only: a finished one no longer has its link.
  if (unfinishedLinks_.count(request.link)) return false;
  if (!group && !request.fileId.empty() && unfinishedIds_.count(request.fileId)) return false;
  if (!group) makeDefaultAccount(account);
  DownloadItem& item = append();
  item.initialize(account, record);
  list(item);
  events_.downloadChanged(item.id, DownloadChange::kAdded);
  // Its first row now: rows arrive in queue order, whichever worker ends first.
  sendRow(item);
  return true;
}

void DownloadNetwork::saveQueue() {
  int32_t stored = 0;
  // `stored` is the count from the last save, which bounds every list the store may still hold.
  config.getInt(kCount, stored);
  config.remove(kCount);
  // The lists every item writes go over the last save's keys and are cut to
  // the new length afterwards, so that a long queue saved again removes and
  // adds no key; the lists an item may leave out, and the obsolete ones, go
  // first. The store ends as if every list had been removed first.
  for (const char16_t* base : {u"hasp", u"fsizeH", u"url", u"dkey"}) config.removeList(base, stored);

  int64_t n = 0;
  for (const auto& item : items_) {
    if (item->isFinished()) continue;
    const DownloadRecord& r = item->record;
    config.setText(key(u"cname", n), item->account().accountName);
    // Written only for a non-empty code, which is why "hasp" is among the lists removed first.
    if (!r.premiumCode.empty()) config.setText(key(u"hasp", n), scramble(r.premiumCode));
    config.setText(key(u"dgname", n), r.shared(&DownloadRecord::name));
    config.setText(key(u"dir", n), r.dir);
    config.setText(key(u"file", n), r.shared(&DownloadRecord::file));
    const uint64_t size = r.size();
    // The size is split into 32-bit halves, and the high half is written only when it is non-zero.
    // Example: 5,368,709,120 bytes gives low 1,073,741,824 and high 1.
    config.setUInt(key(u"fsizeL", n), static_cast<uint32_t>(size));
    if (size >> 32) config.setUInt(key(u"fsizeH", n), static_cast<uint32_t>(size >> 32));
    config.setText(key(u"dhost", n), r.accountName);
    config.setText(key(u"surl", n), r.link);
    config.setText(key(u"fid", n), r.fileId);
    config.setInt(key(u"dpause", n), r.paused);
    // n counts only the unfinished items, so the saved indexes run 0, 1, 2 and so on with no gaps.
    ++n;
  }
  for (const char16_t* base : kItemKeys) config.removeList(base, stored, n);
  // The count is written last, after every list has its final length.
  config.setInt(kCount, static_cast<int32_t>(n));
}

void DownloadNetwork::loadQueue() {
  int32_t count = 0;
  config.getInt(kCount, count);
  // Read once for the whole loop.
  const std::u16string hostList = serviceHosts();
  // Only the items the store holds: a damaged count ends with them.
  for (int64_t i : config.presentItems(kItemKeys, count)) {
    DownloadRecord r;
    std::u16string text, cname;
    config.getText(key(u"cname", i), cname);
    // An empty or absent "hasp" leaves the premium code empty.
    if (config.getText(key(u"hasp", i), text) && !text.empty()) unscramble(text, r.premiumCode);
    text.clear();
    config.getText(key(u"dgname", i), text);
    r.name = text;
    config.getText(key(u"dir", i), r.dir);
    // An empty folder falls back to the download folder, as in addDownload.
    if (r.dir.empty()) r.dir = downloadFolder(config);
    text.clear();
    config.getText(key(u"file", i), text);
    r.file = text;
    uint32_t low = 0, high = 0;
    config.getUInt(key(u"fsizeL", i), low);
    config.getUInt(key(u"fsizeH", i), high);
    // An absent "fsizeH" leaves high at 0, which matches a save that skipped the high half.
    r.setSize((static_cast<uint64_t>(high) << 32) | low);
    config.getText(key(u"dhost", i), r.accountName);
    config.getText(key(u"surl", i), r.link);
    config.getText(key(u"fid", i), r.fileId);
    // Any stored value other than 1 reads as not paused.
    r.paused = readInt(config, key(u"dpause", i)) == 1 ? 1 : 0;
    const bool pageLink = passesLinkTest(r.link) && isServicePageLink(r.link, hostList);
    // A saved file identifier alone makes a service link; otherwise the link must pass both the
    // link test and the service host test.
    r.isServiceLink = !r.fileId.empty() || pageLink;

    ServiceAccount account;
    if (uploads && uploads->findGroupAccount(cname, account)) {
      // A download of an account is a service link; a plain URL that was
      // queued while an account was chosen stays a plain URL.
      r.isServiceLink = r.isServiceLink && !r.accountName.empty();
    } else {
      makeDefaultAccount(account);
    }
    DownloadItem& item = append();
    item.initialize(account, r);
    list(item);
    // A restored item is reported as resumed, not added.
    events_.downloadChanged(item.id, DownloadChange::kResumed);
    sendRow(item);
  }
}

bool DownloadNetwork::tickItem(DownloadItem& item, bool poll) {
  if (poll) item.runner.poll();
  if (item.runner.hasCommand() && item.runner.isFinished()) {
    const int32_t state = item.runner.currentStateCode();
    const int32_t result = item.runner.currentResult();
    // Only a failure carries its command's failure detail.
    const std::u16string detail =
        result == kDownloadDone ? std::u16string() : item.runner.current()->failureDetail();
    // Read before the drop: only a command that ran on a thread counts as a worker for clearing
    // the detail.
    const bool worked = item.runner.hasThread();
    // Dropped first: the item asks for a slot as one without a command.
    item.runner.drop();
    changeState(item, nextState(item, state, result), state, result, detail, worked);
  }
  // An item whose runner has no command is marked for removal here. The caller erases it after its
  // loop, so items_ is never changed while it is being walked.
  if (!item.runner.hasCommand()) item.removeRequested = true;
  if (item.removeRequested) {
    events_.downloadLeft(item.id, item.leaving);
    return true;
  }
  // Reached once per item, because later ticks and advances skip finished items.
  if (item.isFinished()) {
    // A finished download frees its link for a new one; it keeps its id.
    unlist(item);
    events_.downloadChanged(item.id, DownloadChange::kFinished);
  }
  sendRow(item);
  return false;
}

void DownloadNetwork::sendRow(DownloadItem& item) {
  DownloadItem::RowMark& last = item.lastRow;
  // The counts first: a change that comes while the row is built shows in
  // this row and sends the next one too.
  const uint64_t progressChanges = item.record.changeCount();
  // Local marks compared only with the last row. A change between finished, paused and running
  // sends a row even when the progress count stands still.
  const int32_t rowKind = item.isFinished() ? 2 : item.record.paused == 1 ? 3 : 0;
  // The link and host are compared as well, because the change count may not move when they
  // change.
  if (last.sent && last.progressChanges == progressChanges && last.rowKind == rowKind &&
      last.key == item.record.link && last.hostName == item.record.accountName)
    return;
  const TransferRow row = downloadRow(item);
  last.sent = true;
  last.progressChanges = progressChanges;
  last.rowKind = rowKind;
  last.key = row.key;
  last.hostName = row.hostName;
  events_.downloadRow(row);
}

void DownloadNetwork::tick() {
  std::vector<DownloadItem*> doomed;
  for (const auto& entry : items_) {
    DownloadItem& item = *entry;
    if (item.isFinished()) continue;
    if (tickItem(item, true)) doomed.push_back(&item);
  }
  eraseItems(doomed);
  // Also when nothing ended: the "download" setting may have grown.
  startWaiting();
}

void DownloadNetwork::advance() {
  std::vector<uint64_t> woken;
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    // Swapped out under the lock, so ids reported during this pass wait for the next advance.
    woken.swap(woken_);
  }
  std::vector<DownloadItem*> doomed;
  bool moved = false;
  for (uint64_t id : woken) {
    DownloadItem* found = find(id);
    // Gone meanwhile, or named twice (a second worker of the same item).
    if (!found || found->isFinished() || found->removeRequested) continue;
    DownloadItem& item = *found;
    CommandRunner& r = item.runner;
    // Only workers that are done; polled states keep their pace.
    const bool done = r.hasCommand() && r.hasThread() && r.isFinished();
    if (!done) continue;
    moved = true;
    if (tickItem(item, false)) doomed.push_back(&item);
  }
  eraseItems(doomed);
  // A download that finished, failed into a pause or left the queue freed
  // its slot: the next waiting one starts now, not on a later tick.
  if (moved) startWaiting();
}

void DownloadNetwork::eraseItems(const std::vector<DownloadItem*>& doomed) {
  // Each doomed item is searched from the back. The erase unlists the item, removes its id and
  // destroys it, and its destructor drops its runner.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    for (size_t i = items_.size(); i-- > 0;) {
      if (items_[i].get() == *it) {
        unlist(*items_[i]);
        byId_.erase(items_[i]->id);
        items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
  }
}

void DownloadNetwork::removeDownload(uint64_t id) {
  DownloadItem* item = find(id);
  if (!item || item->removeRequested) return;
  const bool finished = item->isFinished();
  if (!finished) logWork(WorkRecord(kWorkCancelDownload).set(kFieldUrl, item->record.link));
  // A paused item counts as removed while paused even if it is also finished.
  item->leaving = item->record.paused == 1 ? DownloadOutcome::kRemovedPaused
                  : finished               ? DownloadOutcome::kRemovedFinished
                                           : DownloadOutcome::kRemoved;
  // A finished item needs no delete state: its runner is dropped and it is marked for removal at
  // once. An unfinished one first goes through the delete state for its temporary file.
  if (finished) {
    item->runner.drop();
    item->record.paused = 0;
    item->removeRequested = true;
  } else {
    switchState(*item, kStateDelete);
  }
}

void DownloadNetwork::pauseDownload(uint64_t id) {
  DownloadItem* item = find(id);
  if (!item || item->isFinished()) return;
  pause(*item);
  switchState(*item, kStatePaused);
  // The slot this item held goes at once to the first waiting item.
  startWaiting();
}

void DownloadNetwork::resumeDownload(uint64_t id) {
  DownloadItem* item = find(id);
  if (!item || item->isFinished() || item->record.paused != 1) return;
  item->runner.drop();
  item->record.paused = 0;
  // The candidate list is refilled with the link when it is empty, as initialize does.
  if (!item->record.isServiceLink && item->record.candidateLinks.empty())
    item->record.candidateLinks.push_back(item->record.link);
  events_.downloadChanged(item->id, DownloadChange::kResumed);
  switchState(*item, kStateResuming);
}

void DownloadNetwork::setPremiumCode(uint64_t id, const std::u16string& code) {
  DownloadItem* item = find(id);
  if (!item || item->isFinished() || !item->record.isServiceLink) return;
  item->runner.drop();
  // A new code also unpauses the item. It then waits for a slot, and startWaiting may start it at
  // once while keeping queue order.
  item->record.paused = 0;
  item->record.premiumCode = code;
  item->record.setProgressText(u"");
  switchState(*item, kStateWaitSlot);
  startWaiting();
}

uint64_t DownloadNetwork::resumeStamp() const {
  // Seeded with the key change count and the queue length. Each item then folds in its resume
  // change count and size through an xor and a multiplication, so item order counts and any item's
  // change moves the value.
  uint64_t stamp = keyChanges_ * 0x9E3779B97F4A7C15ull + items_.size();
  for (const auto& item : items_) {
    const DownloadRecord& r = item->record;
    stamp = (stamp ^ (r.resumeChangeCount() * 0xC2B2AE3D27D4EB4Full + r.size())) * 0x100000001B3ull;
  }
  return stamp;
}

bool DownloadNetwork::allSettled(bool& paused) const {
  // An empty queue, or one with only finished items, gives true with paused left false.
  paused = false;
  for (const auto& item : items_) {
    if (item->isFinished()) continue;
    if (item->record.paused != 1) return false;
    paused = true;
  }
  return true;
}

std::vector<TransferRow> DownloadNetwork::views() const {
  std::vector<TransferRow> out;
  out.reserve(items_.size());
  // Finished items are included, unlike in saveQueue.
  for (const auto& item : items_) out.push_back(downloadRow(*item));
  return out;
}

}  // namespace brevlin
