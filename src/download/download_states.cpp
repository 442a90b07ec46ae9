#include "download/download_states.h"

#include <iterator>

#include "core/routines.h"
#include "download/download_network.h"
#include "download/download_record.h"
#include "download/http_download.h"
#include "download/http_probe.h"
#include "framework/work_record.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "platform/web_mark.h"

namespace brevlin {

namespace {

// The makers of the table's classes.
template <class C>
HttpCommandBase* worker(const DownloadStateRow&, int32_t, DownloadRecord* record) {
  auto* c = new C;
  c->record = record;
  return c;
}

template <class C>
HttpCommandBase* shown(const DownloadStateRow& row, int32_t, DownloadRecord* record) {
  auto* c = new C;
  c->record = record;
  c->statusTextId = row.textId;
  return c;
}

HttpCommandBase* service(const DownloadStateRow& row, int32_t, DownloadRecord*) {
  return makeServiceState(row.code);
}

HttpCommandBase* timed(const DownloadStateRow& row, int32_t argument, DownloadRecord* record) {
  const int32_t text = record && !record->isServiceLink ? row.plainTextId : row.textId;
  const uint32_t delay =
      row.delayMs != kDelayFromSetting ? row.delayMs : static_cast<uint32_t>(argument < 0 ? 0 : argument);
  return new HttpTimedState(text, row.expiryResult, delay);
}

HttpCommandBase* waitSlot(const DownloadStateRow& row, int32_t, DownloadRecord*) {
  return new HttpWaitSlot(row.textId);
}

using F = DownloadFollow;
constexpr uint8_t kClears = kEffectClearsAttempts;

// Texts: 311 asks the service for the link, 323 probes, 322 transfers; the
// others are the waits' and refusals' own. A plain URL shows 342 and 341
// where a service link shows 327 and 333.
constexpr DownloadStateRow kStates[] = {
    // code, name, class, text, plain text, delay, expiry, follows: how, next, otherwise, effects, entered on
    {kStateResolveLink, u"resolve-link", service, 311, 311, 0, 0, F::OnSuccess, kStateProbe, 0, kClears, 0},
    {kStateProbe, u"probe", worker<HttpGetHeadInfo>, 323, 323, 0, 0, F::OnSuccess, kStateTransfer, 0, kClears,
     0},
    {kStateResolveId, u"resolve-id", service, 323, 323, 0, 0, F::OnSuccess, kStateProbe, 0, kClears, 0},
    {kStateTransfer, u"transfer", worker<HttpDownload>, 322, 322, 0, 0, F::OnSuccess, kStateFinish, 0,
     kClears, 0},
    {kStateFinish, u"finish", shown<HttpDownloadFinish>, 328, 328, 0, 0, F::OnSuccess, kStateReady, 0, 0, 0},
    {kStateTransferFailed, u"transfer-failed", timed, 332, 332, 5000, 1, F::Retry, kStateRetryPause,
     kStateTimeout, kEffectSingleThreadNoRetry, kDownloadTransferFailed},
    {kStateNoAnswer, u"no-answer", timed, 334, 334, 5000, 1, F::Retry, kNextResolve, kStateTimeout, 0,
     kDownloadNoAnswer},
    {kStateDelete, u"delete", shown<HttpDownloadStop>, 315, 315, 0, 0, F::OnSuccess, kNextRemove, 0, 0, 0},
    {kStatePaused, u"paused", timed, 335, 335, 60000, 1, F::OnSuccess, kStatePaused, 0, 0, 0},
    {kStateResuming, u"resuming", timed, 319, 319, 500, 1, F::OnSuccess, kStateWaitSlot, 0, 0, 0},
    {kStateCodeRefused, u"code-refused", timed, 324, 324, 5000, 1, F::OnSuccess, kStateCodeDropped, 0,
     kEffectDropsPremiumCode, kDownloadCodeRefused},
    {kStateLinkRefused, u"link-refused", timed, 325, 325, 10000, 1, F::Retry, kNextResolve, kStateMissing, 0,
     kDownloadLinkRefused},
    {kStateNoPoints, u"no-points", timed, 326, 326, 5000, 1, F::OnSuccess, kNextPause, 0, 0,
     kDownloadNoPoints},
    {kStateUnexpected, u"unexpected", timed, 327, 342, 5000, 1, F::Retry, kStateTimeout, kStateLongTimeout, 0,
     0},
    {kStateMissing, u"missing", timed, 333, 341, 5000, 1, F::Always, kNextPause, 0, 0, kDownloadNotExists},
    {kStateNoRule, u"no-rule", timed, 301, 301, 5000, 1, F::OnSuccess, kNextRemove, 0, 0, 0},
    {kStateWaitSlot, u"wait-slot", waitSlot, 318, 318, 0, 0, F::WithSlot, kNextResolve, kStateWaitSlot, 0, 0},
    {kStateRetryPause, u"retry-pause", timed, 319, 319, 5000, 1, F::OnSuccess, kNextRetransfer, 0, 0, 0},
    {kStateTimeout, u"timeout", timed, 320, 320, kDelayFromSetting, 1, F::OnSuccess, kNextResolve, 0, 0, 0},
    {kStateLongTimeout, u"long-timeout", timed, 320, 320, 60000, 1, F::OnSuccess, kNextResolve, 0, 0, 0},
    {kStateNoServers, u"no-servers", timed, 327, 327, 5000, 24, F::Retry, kNextResolve, kStateTimeout, 0,
     kDownloadNoServers},
    {kStateCannotSize, u"cannot-size", timed, 329, 329, 10000, 1, F::OnSuccess, kNextPause, 0, 0,
     kDownloadCannotSize},
    {kStateCannotOpen, u"cannot-open", timed, 330, 330, 5000, 1, F::OnSuccess, kNextPause, 0, 0,
     kDownloadCannotOpen},
    {kStateReady, u"ready", shown<HttpReady>, 331, 331, 0, 0, F::OnSuccess, kStateNoRule, 0, 0, 0},
    {kStateCodeDropped, u"code-dropped", timed, 336, 336, 500, 1, F::OnSuccess, kNextResolve, 0, 0, 0},
    {kStateLimit, u"limit", timed, 337, 337, 10000, 1, F::OnSuccess, kNextPause, 0, 0, kDownloadLimit},
    {kStateOldVersion, u"old-version", timed, 338, 338, 10000, 1, F::OnSuccess, kNextPause, 0, 0,
     kDownloadOldVersion},
    {kStateBanned, u"banned", timed, 339, 339, 15000, 1, F::OnSuccess, kNextPause, 0, 0, kDownloadBanned},
    {kStateNoRanges, u"no-ranges", timed, 340, 340, 15000, 1, F::Always, kNextPause, 0, 0, kDownloadNoRanges},
    {kStateNoRoom, u"no-room", timed, 343, 343, 10000, 1, F::Always, kNextPause, 0, 0, kDownloadNoRoom},
    // The file's first bytes never came whole: retried like a failed
    // transfer, then paused rather than retried for ever.
    {kStateFirstBytes, u"first-bytes-missing", timed, 344, 344, 5000, 1, F::Retry, kStateRetryPause,
     kNextPause, 0, kDownloadFirstBytesMissing},
};

}  // namespace

std::span<const DownloadStateRow> downloadStates() { return kStates; }

const DownloadStateRow* downloadStateRow(int32_t code) {
  // The rows are in code order without gaps; the search is for safety.
  const int64_t at = static_cast<int64_t>(code) - kStates[0].code;
  if (at >= 0 && at < static_cast<int64_t>(std::size(kStates)) && kStates[at].code == code)
    return &kStates[at];
  for (const DownloadStateRow& row : kStates)
    if (row.code == code) return &row;
  return nullptr;
}

int32_t stateEnteredBy(int32_t result) {
  for (const DownloadStateRow& row : kStates)
    if (row.enteredOn != 0 && row.enteredOn == result) return row.code;
  return kStateUnexpected;
}

std::u16string downloadStateName(int32_t state) {
  const DownloadStateRow* row = downloadStateRow(state);
  return row ? std::u16string(row->name) : std::u16string();
}

HttpCommandBase* DownloadStateFactory(int32_t code, int32_t argument, ServiceAccount* account,
                                      FtpServerList* output, DownloadRecord* record) {
  const DownloadStateRow* row = downloadStateRow(code);
  HttpCommandBase* c = row ? row->make(*row, argument, record) : makeServiceState(code);
  if (c) c->bind(code, account, output, record);
  return c;
}

void HttpWaitSlot::run() {
  if (shown_ || !progress) return;
  shown_ = true;
  progress->setStatusText(loadResourceString(statusTextId));
  progress->setProgressText(u"");
}

std::u16string fileExtension(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

void HttpDownloadFinish::run() {
  if (!record) {
    result = 4;
    return;
  }
  DownloadRecord& rec = *record;
  rec.setStatusText(loadResourceString(statusTextId));
  if (settleMs > 0) platform::sleepMs(settleMs);
  const std::u16string file = rec.shared(&DownloadRecord::file);
  const std::u16string temp = file + kTempSuffix;
  // Never over an existing file: one that appeared meanwhile is the user's.
  if (!file.empty() && platform::renameFile(temp, file, false)) {
    platform::markDownloaded(file, rec.link);
    result = 1;
    return;
  }
  // The time token and the name's extension; the token alone (no dot at
  // the end) for a name without one.
  const std::u16string extension = fileExtension(safeFileName(lastComponent(file)));
  std::u16string second = platform::withTrailingSeparator(rec.dir) + timeToken();
  if (!extension.empty()) second += u"." + extension;
  if (!file.empty() && platform::renameFile(temp, second, false)) {
    rec.setShared(&DownloadRecord::file, second);
    platform::markDownloaded(second, rec.link);
    result = 1;
    return;
  }
  logWork(WorkRecord(kWorkFatal).set(kFieldUrl, temp).set(kFieldParam, second));
  result = 4;
}

void HttpDownloadStop::run() {
  if (!record) {
    result = 1;
    return;
  }
  record->setStatusText(loadResourceString(statusTextId));
  const std::u16string file = record->shared(&DownloadRecord::file);
  if (!file.empty()) {
    const std::u16string temp = file + kTempSuffix;
    logWork(WorkRecord(kWorkOk).set(kFieldRequest, u"DELETE").set(kFieldParam, temp));
    platform::deleteFile(temp);
  }
  result = 1;
}

void HttpReady::run() {
  if (shown_ || !record) return;
  shown_ = true;
  record->setStatusText(loadResourceString(statusTextId));
  record->setProgress(0.0, std::u16string_view(record->dir).substr(0, kProgressTextUnits));
  record->setShared(&DownloadRecord::name, lastComponent(record->shared(&DownloadRecord::file)));
}

}  // namespace brevlin
