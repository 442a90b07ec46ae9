#include "download/download_states.h"

#include "core/routines.h"
#include "download/download_record.h"
#include "download/http_download.h"
#include "framework/work_record.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "platform/web_mark.h"

namespace brevlin {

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
  rec.setStatusText(loadResourceString(kStatusText));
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
  record->setStatusText(loadResourceString(kStatusText));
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
  record->setStatusText(loadResourceString(kStatusText));
  record->setProgress(0.0, std::u16string_view(record->dir).substr(0, kProgressTextUnits));
  record->setShared(&DownloadRecord::name, lastComponent(record->shared(&DownloadRecord::file)));
}

}  // namespace brevlin
