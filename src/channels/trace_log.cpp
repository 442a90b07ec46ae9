#include "channels/trace_log.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "channels/work_log.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/folders.h"

namespace brevlin {

TraceLog::~TraceLog() { close(); }

bool TraceLog::open(const std::u16string& folder, uint64_t limitBytes) {
  close();
  platform::LockGuard guard(lock_);
  path_ = platform::withTrailingSeparator(folder) + kFileName;
  limit_ = std::max<uint64_t>(limitBytes, 1024);
  // The lines name accounts and files: the owner's alone.
  if (!file_.open(path_, platform::Access::ReadWrite, platform::ShareRead, platform::Disposition::OpenAlways,
                  platform::HintPrivate))
    return false;
  if (!file_.size(size_) || !file_.seek(size_)) {
    file_.close();
    return false;
  }
  setTraceTarget(this);
  return true;
}

void TraceLog::close() {
  clearTraceTarget(this);
  platform::LockGuard guard(lock_);
  file_.close();
}

bool TraceLog::isOpen() const {
  platform::LockGuard guard(lock_);
  return file_.isOpen();
}

void TraceLog::write(std::u16string_view text) {
  const platform::LocalTime t = platform::localTime();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  // One line each: a text with a line end of its own must not start a
  // line that looks like another record.
  std::u16string clean(text);
  for (char16_t& c : clean)
    if (c == u'\r' || c == u'\n') c = u' ';
  const std::string line = stamp + toUtf8(maskFormSecrets(clean)) + "\n";
  platform::LockGuard guard(lock_);
  if (!file_.isOpen()) return;
  if (size_ + line.size() > limit_) shrinkLocked();
  if (file_.write(line.data(), line.size())) size_ += line.size();
}

// Keeps the newer half, from the start of a line.
void TraceLog::shrinkLocked() {
  const uint64_t keepFrom = size_ / 2;
  std::string tail(static_cast<size_t>(size_ - keepFrom), '\0');
  const int64_t got = file_.readAt(keepFrom, tail.data(), tail.size());
  tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  const size_t lineStart = tail.find('\n');
  tail.erase(0, lineStart == std::string::npos ? tail.size() : lineStart + 1);
  if (!file_.writeAt(0, tail.data(), tail.size()) || !file_.resize(tail.size()) || !file_.seek(tail.size())) {
    file_.resize(0);
    file_.seek(0);
    size_ = 0;
    return;
  }
  size_ = tail.size();
}

}  // namespace brevlin
