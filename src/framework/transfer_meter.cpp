#include "framework/transfer_meter.h"

#include <cmath>

#include "core/text.h"
#include "framework/tick_timer.h"
#include "framework/transfer_progress.h"

namespace brevlin {

TransferMeter::TransferMeter() { f_.lastTick = currentTick(); }

void TransferMeter::reset() {
  platform::LockGuard guard(lock_);
  f_ = Fields{};
  f_.lastTick = currentTick();
}

void TransferMeter::start(uint64_t totalBytes, uint64_t baseBytes) {
  platform::LockGuard guard(lock_);
  f_.totalBytes = totalBytes;
  f_.baseBytes = baseBytes;
  f_.lastTick = currentTick();
}

void TransferMeter::add(uint64_t bytes) {
  platform::LockGuard guard(lock_);
  uint32_t now = currentTick();
  f_.windowBytes += bytes;
  f_.windowMs += now - f_.lastTick;  // modulo 2^32, like the tick timers
  f_.lastTick = now;
  if (f_.windowMs < 1000) return;
  f_.windowSpeed = static_cast<double>(f_.windowBytes) / f_.windowMs;
  f_.countedBytes += f_.windowBytes;
  f_.countedMs += f_.windowMs;
  f_.windowBytes = 0;
  f_.windowMs = 0;
}

uint64_t TransferMeter::currentSpeed() const {
  platform::LockGuard guard(lock_);
  return static_cast<uint64_t>(f_.windowSpeed * 1000.0);
}

uint64_t TransferMeter::averageSpeed() const {
  platform::LockGuard guard(lock_);
  if (f_.countedMs == 0) return 0;
  return static_cast<uint64_t>(static_cast<double>(f_.countedBytes) / f_.countedMs * 1000.0);
}

uint64_t TransferMeter::elapsedMs() const {
  platform::LockGuard guard(lock_);
  return elapsedLocked();
}

uint64_t TransferMeter::movedBytes() const {
  platform::LockGuard guard(lock_);
  return movedLocked();
}

uint64_t TransferMeter::remainingMs() const {
  platform::LockGuard guard(lock_);
  uint64_t moved = movedLocked();
  uint64_t elapsed = elapsedLocked();
  // Nothing measured yet gives no estimate rather than a division by zero.
  if (moved == 0 || elapsed == 0) return 0;
  uint64_t done = moved + f_.baseBytes;
  if (done >= f_.totalBytes) return 0;
  double rate = static_cast<double>(moved) / static_cast<double>(elapsed);
  double remaining = static_cast<double>(f_.totalBytes - done) / rate;
  double whole = std::floor(remaining);
  // Rounds up from .3; the small allowance keeps 1234.3, which a double holds
  // as 1234.2999..., on the upper side.
  return static_cast<uint64_t>(whole) + (remaining - whole >= 0.3 - 1e-9 ? 1 : 0);
}

double TransferMeter::percent() const {
  platform::LockGuard guard(lock_);
  if (f_.totalBytes == 0) return 100.0;
  return static_cast<double>(movedLocked() + f_.baseBytes) / static_cast<double>(f_.totalBytes) * 100.0;
}

TransferMeter::Fields TransferMeter::fields() const {
  platform::LockGuard guard(lock_);
  return f_;
}

namespace {

std::u16string twoDigits(uint64_t v) { return (v > 9 ? u"" : u"0") + decimalU(v); }

void replaceAll(std::u16string& text, std::u16string_view key, std::u16string_view value) {
  size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::u16string::npos) {
    text.replace(pos, key.size(), value);
    pos += value.size();
  }
}

}  // namespace

std::u16string durationText(uint64_t ms) {
  uint64_t s = ms / 1000;
  uint64_t m = s / 60;
  uint64_t h = m / 60;
  return decimalU(h) + u":" + twoDigits(m % 60) + u":" + twoDigits(s % 60);
}

std::u16string progressText(std::u16string_view templateText, double speed, std::u16string_view speedText,
                            uint64_t elapsedMs, uint64_t remainingMs, int64_t activeThreads) {
  if (!(speed > 0.00001)) return {};
  std::u16string text(templateText);
  replaceAll(text, u"%s", speedText);
  replaceAll(text, u"%t", durationText(elapsedMs));
  replaceAll(text, u"%f", durationText(remainingMs));
  if (activeThreads >= 0) replaceAll(text, u"%h", decimalU(static_cast<uint64_t>(activeThreads)));
  if (text.size() > kProgressTextUnits) text.resize(kProgressTextUnits);
  return text;
}

}  // namespace brevlin
