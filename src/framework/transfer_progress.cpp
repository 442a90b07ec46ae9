#include "framework/transfer_progress.h"

#include <mutex>

namespace brevlin {

TransferProgress::TransferProgress(const TransferProgress& other) : values_(other.snapshot()) {}

TransferProgress& TransferProgress::operator=(const TransferProgress& other) {
  if (this != &other) {
    ProgressSnapshot copy = other.snapshot();
    platform::LockGuard guard(lock_);
    values_ = std::move(copy);
    changed();
  }
  return *this;
}

ProgressSnapshot TransferProgress::snapshot() const {
  platform::LockGuard guard(lock_);
  return values_;
}

std::u16string TransferProgress::statusText() const {
  platform::LockGuard guard(lock_);
  return values_.statusText;
}

std::u16string TransferProgress::progressText() const {
  platform::LockGuard guard(lock_);
  return values_.progressText;
}

double TransferProgress::percent() const {
  platform::LockGuard guard(lock_);
  return values_.percent;
}

uint64_t TransferProgress::size() const {
  platform::LockGuard guard(lock_);
  return values_.size;
}

uint64_t TransferProgress::doneBytes() const {
  platform::LockGuard guard(lock_);
  return values_.doneBytes;
}

void TransferProgress::setStatusText(std::u16string text) {
  platform::LockGuard guard(lock_);
  if (values_.statusText == text) return;
  values_.statusText = std::move(text);
  changed();
}

void TransferProgress::setProgressText(std::u16string_view text) {
  std::u16string cut(text.substr(0, kProgressTextUnits));
  platform::LockGuard guard(lock_);
  if (values_.progressText == cut && (!cut.empty() || (values_.speed == 0 && values_.connections == 0))) return;
  values_.progressText = std::move(cut);
  if (values_.progressText.empty()) {  // not moving: no rates either
    values_.speed = 0;
    values_.secondsLeft = -1;
    values_.connections = 0;
  }
  changed();
}

void TransferProgress::setPercent(double percent) {
  platform::LockGuard guard(lock_);
  values_.percent = percent;
  changed();
}

void TransferProgress::setSize(uint64_t size) {
  platform::LockGuard guard(lock_);
  values_.size = size;
  changed();
}

void TransferProgress::setDoneBytes(uint64_t bytes) {
  platform::LockGuard guard(lock_);
  values_.doneBytes = bytes;
  changed();
}

void TransferProgress::addDoneBytes(uint64_t bytes) {
  platform::LockGuard guard(lock_);
  values_.doneBytes += bytes;
  changed();
}

void TransferProgress::setProgress(double percent, std::u16string_view text) {
  std::u16string cut(text.substr(0, kProgressTextUnits));
  platform::LockGuard guard(lock_);
  values_.percent = percent;
  values_.progressText = std::move(cut);
  changed();
}

void TransferProgress::setProgress(double percent, std::u16string_view text, const TransferRates& rates) {
  std::u16string cut(text.substr(0, kProgressTextUnits));
  platform::LockGuard guard(lock_);
  values_.percent = percent;
  values_.progressText = std::move(cut);
  values_.speed = rates.speed;
  values_.secondsLeft = rates.speed > 0 ? static_cast<int64_t>((rates.remainingMs + 999) / 1000) : -1;
  values_.connections = rates.connections;
  changed();
}

void TransferProgress::setDetail(std::u16string text) {
  platform::LockGuard guard(lock_);
  values_.detail = std::move(text);
  changed();
}

std::u16string TransferProgress::detail() const {
  platform::LockGuard guard(lock_);
  return values_.detail;
}

void TransferProgress::enterState(std::u16string statusText) {
  platform::LockGuard guard(lock_);
  // A state entered again as it was (a paused item's re-entry) is no
  // change: a long queue sends no rows for it.
  if (values_.statusText == statusText && values_.percent == 0.0 && values_.progressText.empty() &&
      values_.speed == 0 && values_.secondsLeft == -1 && values_.connections == 0)
    return;
  values_.statusText = std::move(statusText);
  values_.percent = 0.0;
  values_.progressText.clear();
  values_.speed = 0;
  values_.secondsLeft = -1;
  values_.connections = 0;
  changed();
}

}  // namespace brevlin
