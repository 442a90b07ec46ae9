#include "upload/upload_statuses.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <random>
#include <unordered_map>

#include "core/resources.h"
#include "core/routines.h"
#include "core/text.h"
#include "framework/work_record.h"
#include "net/ftp_client.h"
#include "platform/clock.h"
#include "service/ftp_server_list.h"
#include "service/service_account.h"
#include "service/service_form.h"
#include "service/service_poster.h"
#include "upload/file_digest.h"
#include "upload/upload_network.h"
#include "upload/upload_record.h"

namespace brevlin {

namespace {

// The account pairs every upload request begins with.
std::u16string accountForm(const ServiceAccount* account) {
  std::u16string form;
  if (!account) return form;
  appendPair(form, u"login", account->login);
  appendPair(form, u"pass", account->pass);
  appendPair(form, u"project", account->project);
  return form;
}

// Free text as a form value: "&" and "+" escaped, then UTF-8 units.
std::u16string formText(const std::u16string& text) { return toUtf8Units(escapeFormValue(text)); }

// The link and its time from the values after "OK".
void takeLink(UploadRecord& record, std::u16string rest) {
  record.setShared(&UploadRecord::link, takeToken(rest));
  record.setShared(&UploadRecord::linkTime, takeToken(rest));
}

enum class Answer { None, Ok, No, Other };

// Posts the form unless stopped; the head word of the answer, the rest
// after it in `rest`.
Answer postForm(FtpCommand& status, const std::u16string& form, std::u16string& answer,
                std::u16string& rest) {
  if (status.stopRequested.load() != 0 || !status.account) return Answer::None;
  ServicePoster poster(status.account->endpoint);
  poster.setAbortFlag(&status.stopRequested, &status.stopSignal);
  if (!poster.post(form, &answer)) return Answer::None;
  rest = answer;
  const std::u16string head = asciiUpper(trim(takeToken(rest)));
  if (head == u"OK") return Answer::Ok;
  if (head == u"NO") return Answer::No;
  return Answer::Other;
}

void logForm(int32_t kind, const std::u16string& form, const std::u16string& answer) {
  logWork(WorkRecord(kind).set(kFieldRequest, form).set(kFieldAnswer, answer));
}

}  // namespace

// ---- Digest ---------------------------------------------------------------

namespace {

// The checks of the files that wait for their account, first come first
// checked, on one worker thread that runs while there are any and ends
// when there are none.
class FileCheckQueue {
 public:
  // Never destroyed: a worker may still be ending when the program does.
  static FileCheckQueue& instance() {
    static FileCheckQueue* queue = new FileCheckQueue;
    return *queue;
  }

  void add(FtpWaitConnectionStatus* status) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      places_[status] = waiting_.insert(waiting_.end(), status);
      if (working_) return;
      platform::Thread worker;
      working_ = worker.start([this] { work(); }, platform::ThreadPriority::Idle);
      if (working_) {
        worker.close();
        return;
      }
      waiting_.pop_back();
      places_.erase(status);
    }
    // No thread to be had: checked here and now rather than never.
    status->check();
  }

  // Once this returns, the worker neither runs the status's check nor
  // will run it.
  void withdraw(FtpWaitConnectionStatus* status) {
    std::unique_lock<std::mutex> guard(lock_);
    const auto place = places_.find(status);
    if (place != places_.end()) {
      waiting_.erase(place->second);
      places_.erase(place);
      return;
    }
    checked_.wait(guard, [&] { return running_ != status; });
  }

 private:
  void work() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!waiting_.empty()) {
      FtpWaitConnectionStatus* status = waiting_.front();
      waiting_.pop_front();
      places_.erase(status);
      running_ = status;
      guard.unlock();
      status->check();
      guard.lock();
      running_ = nullptr;
      checked_.notify_all();
    }
    working_ = false;
  }

  std::mutex lock_;
  std::condition_variable checked_;
  std::list<FtpWaitConnectionStatus*> waiting_;
  std::unordered_map<FtpWaitConnectionStatus*, std::list<FtpWaitConnectionStatus*>::iterator> places_;
  FtpWaitConnectionStatus* running_ = nullptr;  // the check under way, written under lock_
  bool working_ = false;                        // a worker thread runs
};

}  // namespace

FtpWaitConnectionStatus::~FtpWaitConnectionStatus() { FileCheckQueue::instance().withdraw(this); }

void FtpWaitConnectionStatus::begin() {
  FtpCommand::begin();
  FileCheckQueue::instance().add(this);
}

void FtpWaitConnectionStatus::stop() {
  FtpCommand::stop();
  FileCheckQueue::instance().withdraw(this);
}

void FtpWaitConnectionStatus::check() {
  result = record && stopRequested.load() == 0 ? checkUploadFile(*record) : kDigestUnreadable;
}

void FtpMD5Status::run() {
  if (!record) {
    result = kDigestUnreadable;
    return;
  }
  result = digestUploadFile(*record, speed, stopRequested,
                            loadResourceString(static_cast<int32_t>(res::kUploadProgress)));
}

// ---- Servers ----------------------------------------------------------------

void FtpSelectServerStatus::run() {
  if (!record->ftp.empty()) {
    result = 1;
    return;
  }
  std::lock_guard<platform::Lock> guard(servers->lock);
  if (servers->available.empty()) servers->available.swap(servers->used);
  if (servers->available.empty()) {
    logWork(WorkRecord(kWorkFatal).set(kFieldParam, u"No ftp servers"));
    result = -1;
    return;
  }
  // One generator per thread, seeded once: seeded again from the clock at
  // every choice, choices made within one millisecond would all be the same.
  thread_local std::mt19937 generator = [] {
    const uint64_t now = platform::nowFileTime();
    std::seed_seq seed{std::random_device{}(), static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32)};
    return std::mt19937(seed);
  }();
  std::uniform_int_distribution<size_t> pick(0, servers->available.size() - 1);
  const size_t index = pick(generator);
  record->setShared(&UploadRecord::ftp, servers->available[index]);
  servers->used.push_back(servers->available[index]);
  servers->available.erase(servers->available.begin() + static_cast<std::ptrdiff_t>(index));
  result = 1;
}

void FtpResetServerStatus::run() {
  record->setShared(&UploadRecord::ftp, u"");
  record->setShared(&UploadRecord::dst, u"");
  record->setShared(&UploadRecord::time, u"");
  record->setDoneBytes(0);
  record->setSize(0);
  result = 1;
}

// ---- Service requests ---------------------------------------------------------

void FtpCheckFileStatus::run() {
  std::u16string form = accountForm(account);
  appendPair(form, u"action", u"FILE_CHECK");
  appendPair(form, u"name", formText(record->name));
  appendPair(form, u"md5", record->shared(&UploadRecord::md5));
  appendPair(form, u"size", decimalU(record->fileSize()));
  std::u16string answer, rest;
  switch (postForm(*this, form, answer, rest)) {
    case Answer::None:
      logForm(kWorkFatal, form, answer);
      result = -1;
      return;
    case Answer::Ok:
      takeLink(*record, rest);
      result = 3;
      return;
    case Answer::No: result = 2; return;
    case Answer::Other:
      logForm(kWorkError, form, answer);
      result = -2;
      return;
  }
}

void FtpSaveDBFileStatus::run() {
  std::u16string form = accountForm(account);
  appendPair(form, u"action", u"FTP_PROCESS_NEW_FILE");
  appendPair(form, u"server", record->shared(&UploadRecord::ftp));
  appendPair(form, u"tmp_name", record->shared(&UploadRecord::dst));
  appendPair(form, u"real_name", formText(record->name));
  appendPair(form, u"uid", account ? account->appid : std::u16string());
  std::u16string answer, rest;
  switch (postForm(*this, form, answer, rest)) {
    case Answer::None:
      logForm(kWorkError, form, answer);
      result = -1;
      return;
    case Answer::Ok:
      takeLink(*record, rest);
      result = 1;
      return;
    case Answer::No:
      logForm(kWorkError, form, answer);
      result = -1;
      return;
    case Answer::Other:
      logForm(kWorkFatal, form, answer);
      result = -2;
      return;
  }
}

// ---- FTP ----------------------------------------------------------------------

bool nameRemoteTemporary(UploadRecord& record) {
  if (!record.shared(&UploadRecord::dst).empty()) return true;
  std::u16string guid;
  if (!newGuidHex(guid)) return false;
  record.setShared(&UploadRecord::dst, guid + u".brevlin");
  return true;
}

int ftpLogin(FtpCommand& status) {
  if (!status.client || !status.record || !status.servers) return kFtpNotConnected;
  std::u16string login, password;
  // A reconnection of the group may rewrite them on its own worker.
  status.servers->loginPair(login, password);
  status.client->setPassive(true);
  return status.client->connect(status.record->shared(&UploadRecord::ftp), login, password, u"");
}

void FtpCommand::begin() {
  NetworkCommand::begin();
  if (progress) progress->enterState(statusTextId != 0 ? loadResourceString(statusTextId) : std::u16string());
}

void FtpCommand::stop() {
  NetworkCommand::stop();
  if (client) client->requestStop();
}

int32_t clearRemoteTemporary(FtpCommand& status) {
  UploadRecord* record = status.record;
  if (!record) return 1;
  if (status.client) status.client->setRecord(record);
  const std::u16string dst = record->shared(&UploadRecord::dst);
  if (!record->shared(&UploadRecord::ftp).empty() && !dst.empty() && status.client) {
    if (ftpLogin(status) == kFtpOk) status.client->deleteFile(dst);
  }
  record->setShared(&UploadRecord::dst, u"");
  record->setShared(&UploadRecord::time, u"");
  record->setDoneBytes(0);
  record->setSize(0);
  return 1;
}

void FtpClearStatus::run() { result = clearRemoteTemporary(*this); }

void FtpConnectStatus::begin() {
  FtpCommand::begin();
  if (client) client->setRecord(record);
}

void FtpConnectStatus::run() {
  if (ftpLogin(*this) != kFtpOk) {
    std::u16string login, password;
    if (servers) servers->loginPair(login, password);
    // The password never goes into the log in the clear.
    logWork(WorkRecord(kWorkFailConnect)
                .set(kFieldUrl, record ? record->shared(&UploadRecord::ftp) : std::u16string())
                .set(kFieldLogin, login)
                .set(kFieldPassword, kMask));
    result = -1;
    return;
  }
  client->setTransferMode(true);
  client->setTransferType(true);
  result = 1;
}

void FtpUploadingStatus::begin() {
  FtpCommand::begin();
  if (!client) return;
  client->setRecord(record);
  client->setProgressTemplate(loadResourceString(static_cast<int32_t>(res::kUploadProgress)));
}

void FtpUploadingStatus::run() {
  if (!client || !record) {
    result = -1;
    return;
  }
  // Named when the login began (so a save keeps the name before any byte
  // goes out); here only if that failed.
  if (!nameRemoteTemporary(*record)) {
    result = -1;
    return;
  }
  const std::u16string dst = record->shared(&UploadRecord::dst);
  if (stopRequested.load() != 0) {
    result = -1;
    return;
  }
  std::u16string pwd;
  client->currentDirectory(pwd);
  // Without the copy's size the restart offset is unknown: appending from 0
  // to a partial copy would corrupt it, so this attempt fails and is retried.
  bool held = false;
  uint64_t offset = 0;
  if (client->remoteSize(dst, held, offset) != kFtpOk) {
    result = -1;
    return;
  }
  if (held) record->setDoneBytes(offset);
  if (stopRequested.load() != 0) {
    result = -1;
    return;
  }
  const int sent = client->appendFile(record->src, dst, offset);
  if (sent != kFtpOk) {
    if (sent != kFtpAborted)
      logWork(WorkRecord(kWorkDisconnect)
                  .set(kFieldUrl, record->shared(&UploadRecord::ftp))
                  .set(kFieldParam, record->src));
    result = -1;
    return;
  }
  // Data of a killed earlier session can still land in the copy after the
  // size was taken: only a copy of exactly the local size goes on to be
  // registered. Otherwise the attempt fails; the retries resume from the
  // size shown or, once they are used up, remove the copy and start again.
  // A copy shown at another size once the whole file went out is a bad
  // copy: a server that always shows it so would have it sent for ever.
  uint64_t onServer = 0;
  const bool asked = client->remoteSize(dst, held, onServer) == kFtpOk;
  if (!asked || !held || onServer != record->fileSize()) {
    logWork(WorkRecord(kWorkError)
                .set(kFieldUrl, record->shared(&UploadRecord::ftp))
                .set(kFieldParam, dst + u" " + decimalU(onServer) + u" " + decimalU(record->fileSize()))
                .set(kFieldSrc, record->src));
    copyShown_ = held;
    copyBytes_ = onServer;
    fileBytes_ = record->fileSize();
    result = asked ? kUploadBadCopy : -1;
    return;
  }
  result = 1;
}

std::u16string FtpUploadingStatus::failureDetail() const {
  if (result.load() != kUploadBadCopy) return {};
  const std::u16string sent = u" after the whole file (" + decimalU(fileBytes_) + u" bytes) was sent";
  if (!copyShown_) return u"the server shows no copy" + sent;
  return u"the server shows the copy with " + decimalU(copyBytes_) + u" bytes" + sent;
}

// ---- Timed --------------------------------------------------------------------

void FtpRecordDelayStatus::begin() {
  FtpCommand::begin();
  timer.remainingMs = record && record->delayMs > 0 ? static_cast<uint32_t>(record->delayMs) : 0;
}

void FtpRecordDelayStatus::run() {
  if (timer.expired()) result = record ? record->returnState : 1;
}

// ---- The table ------------------------------------------------------------------

namespace {

// The makers of the table's classes; the row's text is the status's.
template <class C>
FtpCommand* work(const UploadStatusRow& row, int32_t) {
  auto* c = new C;
  c->statusTextId = row.textId;
  return c;
}

FtpCommand* digest(const UploadStatusRow& row, int32_t speed) {
  auto* c = new FtpMD5Status(speed);
  c->statusTextId = row.textId;
  return c;
}

template <class C>
FtpCommand* withText(const UploadStatusRow& row, int32_t) {
  return new C(row.textId);
}

// 14 shows why the engine paused the file when it says so.
FtpCommand* paused(const UploadStatusRow& row, int32_t text) {
  return new FtpAtOnceStatus(text > 0 ? text : row.textId);
}

FtpCommand* shown(const UploadStatusRow& row, int32_t) {
  return new FtpTimedStatus(row.textId, row.expiryResult, row.delayMs);
}

constexpr int32_t kDecided = kUpFollowDecided;
constexpr int32_t kRetry = kUpFollowRetry;

constexpr UploadStatusRow kStatuses[] = {
    // code, name, class, text, delay, expiry, follows success, follows failure
    {kUpWaitConnection, u"wait-connection", work<FtpWaitConnectionStatus>, 309, 0, 0, kDecided, kDecided},
    {kUpDigest, u"digest", digest, 306, 0, 0, kDecided, kDecided},
    {kUpSelectServer, u"select-server", work<FtpSelectServerStatus>, 307, 0, 0, kUpConnect, kUpShowNoServer},
    {kUpResetServer, u"reset-server", work<FtpResetServerStatus>, 319, 0, 0, kDecided, kUpTerminate},
    {kUpFileCheck, u"file-check", work<FtpCheckFileStatus>, 300, 0, 0, kDecided, kRetry},
    {kUpConnect, u"connect", work<FtpConnectStatus>, 307, 0, 0, kUpTransfer, kRetry},
    {kUpClearChanged, u"clear-changed", withText<FtpClearStatus>, 313, 0, 0, kUpDigest, kUpTerminate},
    {kUpTransfer, u"transfer", work<FtpUploadingStatus>, 308, 0, 0, kUpRegister, kDecided},
    {kUpRegister, u"register", work<FtpSaveDBFileStatus>, 305, 0, 0, kDecided, kRetry},
    {kUpClearHeld, u"clear-held", withText<FtpClearStatus>, 314, 0, 0, kUpTerminate, kUpTerminate},
    {kUpClearCancelled, u"clear-cancelled", withText<FtpClearStatus>, 315, 0, 0, kUpTerminate, kUpTerminate},
    {kUpClearExhausted, u"clear-exhausted", withText<FtpClearStatus>, 314, 0, 0, kUpResetServer,
     kUpTerminate},
    {kUpQueued, u"queued", withText<FtpAtOnceStatus>, 318, 0, 0, kUpFollowStays, kUpFollowStays},
    {kUpPaused, u"paused", paused, 335, 0, 0, kUpFollowStays, kUpFollowStays},
    {kUpRestart, u"restart", withText<FtpRecordDelayStatus>, 319, 0, 0, kUpFollowReturn, kUpTerminate},
    {kUpTimeout, u"timeout", withText<FtpRecordDelayStatus>, 320, 0, 0, kUpFollowReturn, kUpTerminate},
    {kUpShowHeld, u"show-held", shown, 311, 1500, 1, kDecided, kUpTerminate},
    {kUpShowUnreadable, u"show-unreadable", shown, 302, 7000, -1, kUpTerminate, kUpTerminate},
    {kUpShowNoServer, u"show-no-server", shown, 303, 7000, -1, kUpTerminate, kUpTerminate},
    {kUpShowEmpty, u"show-empty", shown, 310, 7000, -1, kUpTerminate, kUpTerminate},
    {kUpShowChanged, u"show-changed", shown, 312, 7000, -1, kUpTerminate, kDecided},
    {kUpTerminate, u"terminate", withText<FtpAtOnceStatus>, 301, 0, 0, kUpFollowStays, kUpFollowStays},
    {kUpClearBadCopy, u"clear-bad-copy", withText<FtpClearStatus>, 314, 0, 0, kDecided, kUpTerminate},
};

}  // namespace

std::span<const UploadStatusRow> uploadStatuses() { return kStatuses; }

const UploadStatusRow* uploadStatusRow(int32_t code) {
  for (const UploadStatusRow& row : kStatuses)
    if (row.code == code) return &row;
  return nullptr;
}

std::u16string uploadStateName(int32_t state) {
  const UploadStatusRow* row = uploadStatusRow(state);
  return row ? std::u16string(row->name) : std::u16string();
}

FtpCommand* UploadStatusFactory(int32_t code, int32_t argument, ServiceAccount* account,
                                FtpServerList* servers, UploadRecord* record, FtpClient* client) {
  const UploadStatusRow* row = uploadStatusRow(code);
  if (!row) return nullptr;
  FtpCommand* c = row->make(*row, argument);
  c->bind(code, account, servers, record, client);
  return c;
}

}  // namespace brevlin
