#include "channels/work_log.h"

#include <chrono>
#include <mutex>

#include "channels/reports.h"
#include "platform/sysinfo.h"
#include "service/service_poster.h"

namespace brevlin {

WorkStatsLog::WorkStatsLog()
    : kindNames_{{-1, u"UNKNOWN"}, {0, u"OK"},         {1, u"ERROR"},         {2, u"FAIL CONNECT"},
                 {3, u"FATAL"},    {4, u"DISCONNECT"}, {5, u"CLICK"},         {6, u"ACTION"},
                 {7, u"UPLOAD"},   {8, u"DOWNLOAD"},   {9, u"CANCEL UPLOAD"}, {10, u"CANCEL DOWNLOAD"}},
      fieldNames_{{-1, u"unknown"}, {0, u"url"},      {1, u"ip"},     {2, u"request"}, {3, u"answer"},
                  {4, u"login"},    {5, u"password"}, {6, u"dir"},    {7, u"param"},   {8, u"server"},
                  {9, u"src"},      {10, u"account"}, {11, u"start"}, {12, u"bytes"}} {
  setWorkRecordTarget(this);
}

WorkStatsLog::~WorkStatsLog() {
  if (workRecordTarget() == this) setWorkRecordTarget(nullptr);
  stopSending();
}

void WorkStatsLog::setAid(std::u16string aid) {
  platform::LockGuard guard(lock_);
  aid_ = std::move(aid);
}

std::u16string WorkStatsLog::aid() const {
  platform::LockGuard guard(lock_);
  return aid_;
}

namespace {

bool isSecretName(std::u16string_view name) {
  return name == u"pass" || name == u"premium" || name == u"password";
}

}  // namespace

std::u16string maskFormSecrets(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  size_t pos = 0;
  while (pos <= value.size()) {
    // Pairs of a form body, or of the query of a logged address.
    size_t end = value.find_first_of(u"&?", pos);
    if (end == std::u16string_view::npos) end = value.size();
    std::u16string_view pair = value.substr(pos, end - pos);
    size_t eq = pair.find(u'=');
    if (eq != std::u16string_view::npos && isSecretName(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      if (eq + 1 < pair.size()) out.append(kMask);
    } else {
      out.append(pair);
    }
    if (end == value.size()) break;
    out.push_back(value[end]);
    pos = end + 1;
  }
  return out;
}

std::u16string WorkStatsLog::format(const WorkRecord& record) const {
  auto kind = kindNames_.find(record.kind);
  std::u16string line = kind != kindNames_.end() ? kind->second : u"UNKNOWN";
  for (const auto& [code, value] : record.fields) {
    auto name = fieldNames_.find(code);
    line += u", ";
    line += name != fieldNames_.end() ? name->second : u"unknown";
    line += u": ";
    // The log reaches the service and its operators: no secret in the clear.
    if (code == kFieldPassword)
      line += value.empty() ? u"" : kMask;
    else
      line += maskFormSecrets(value);
  }
  return line;
}

void WorkStatsLog::addRecord(const WorkRecord& record) {
  std::u16string line = format(record);
  platform::LockGuard guard(lock_);
  // A flood of records between two sends (or while a send hangs) must not
  // grow without end: what does not fit is counted, not kept.
  if (pendingChars_ + line.size() > kStatisticsCap) {
    ++droppedLines_;
    droppedChars_ += line.size();
    return;
  }
  pendingChars_ += line.size();
  pending_.push_back(std::move(line));
}

std::vector<std::u16string> WorkStatsLog::takePending() {
  platform::LockGuard guard(lock_);
  std::vector<std::u16string> taken;
  taken.swap(pending_);
  if (droppedLines_) taken.push_back(droppedLinesNote(droppedLines_, droppedChars_));
  pendingChars_ = droppedLines_ = droppedChars_ = 0;
  return taken;
}

void WorkStatsLog::discardLocked() {
  pending_.clear();
  pendingChars_ = droppedLines_ = droppedChars_ = 0;
  outgoing_.clear();
  failures_ = 0;
}

void WorkStatsLog::discardAll() {
  platform::LockGuard guard(lock_);
  discardLocked();
}

bool WorkStatsLog::hasWork() const {
  platform::LockGuard guard(lock_);
  return !outgoing_.empty() || !pending_.empty() || droppedLines_ != 0;
}

std::u16string WorkStatsLog::outgoing() const {
  platform::LockGuard guard(lock_);
  return outgoing_;
}

int32_t WorkStatsLog::failures() const {
  platform::LockGuard guard(lock_);
  return failures_;
}

bool WorkStatsLog::startSend(const std::u16string& url) {
  if (!isFinished() || !hasWork()) return false;
  {
    platform::LockGuard guard(lock_);
    if (stopped_) return false;
    url_ = url;
    sending_ = true;
  }
  if (start() && hasHandle()) return true;
  platform::LockGuard guard(lock_);
  sending_ = false;
  return false;
}

bool WorkStatsLog::waitSent(uint32_t ms) {
  std::unique_lock<platform::Lock> hold(lock_);
  return sent_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return !sending_; });
}

void WorkStatsLog::stopSending() {
  {
    platform::LockGuard guard(lock_);
    stopped_ = true;
  }
  abort_.store(1);
  wake_.stop();
  join();
}

void WorkStatsLog::run() {
  std::u16string text;
  std::u16string url;
  std::u16string aid;
  {
    platform::LockGuard guard(lock_);
    url = url_;
    aid = aid_;
    text = outgoing_;
  }
  // A text kept from a failed send goes again unchanged; new lines wait.
  if (text.empty()) {
    text = statisticsText(platform::windowsVersionText(), takePending());
    platform::LockGuard guard(lock_);
    outgoing_ = text;
  }
  bool sent = false;
  if (!url.empty()) {
    ServicePoster poster(url);
    poster.setAbortFlag(&abort_, &wake_);
    std::u16string answer;
    sent = poster.post(statisticsBody(aid, text), &answer) && serviceAccepted(answer);
  }
  platform::LockGuard guard(lock_);
  if (sent) {
    if (outgoing_ == text) outgoing_.clear();
    failures_ = 0;
  } else if (++failures_ >= kMaxFailures) {
    discardLocked();
  }
  sending_ = false;
  sent_.notify_all();
}

}  // namespace brevlin
