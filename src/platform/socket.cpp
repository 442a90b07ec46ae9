// The portable half of the sockets: what a result means, the loops around
// the sends and the connect, and the stop signal's bookkeeping. The system
// calls are in posix/socket_posix.cpp and win32/socket_win32.cpp.
#include "platform/socket.h"

#include "platform/socket_system.h"

namespace brevlin::platform {

namespace sys = socket_system;

namespace {

WaitResult waitResult(sys::Waited w) {
  switch (w) {
    case sys::Waited::kReady: return WaitResult::Ready;
    case sys::Waited::kTimedOut: return WaitResult::Timeout;
    case sys::Waited::kStopped: return WaitResult::Stopped;
    default: return WaitResult::Error;
  }
}

}  // namespace

bool isDottedIPv4(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  for (;;) {
    size_t digits = 0;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (i == text.size()) break;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
  return parts == 4;
}

bool netInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = sys::startup(); });
  return ok;
}

bool resolveIPv4(const std::string& host, std::string& dotted) {
  if (!netInit()) return false;
  if (isDottedIPv4(host)) {
    dotted = host;
    return true;
  }
  if (host.empty()) return false;
  return sys::lookupIPv4(host, dotted);
}

// ---- StopSignal ------------------------------------------------------------------------------

StopSignal::StopSignal() : wake_{kNoSocket, kNoSocket} {}

StopSignal::~StopSignal() { sys::closeWake(wake_); }

void StopSignal::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_.exchange(true)) return;
  sys::wake(wake_);
}

void StopSignal::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  drain();
  stopped_ = false;
}

void StopSignal::drain() { sys::drainWake(wake_); }

bool StopSignal::watch(NativeSocket& handle) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_) return false;
  if (wake_[0] == kNoSocket) sys::makeWake(wake_);
  handle = wake_[0];
  return true;
}

// ---- TcpSocket -------------------------------------------------------------------------------

TcpSocket::~TcpSocket() { close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoSocket; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kNoSocket;
  }
  return *this;
}

bool TcpSocket::create() {
  if (!netInit()) return false;
  close();
  handle_ = sys::openStream();
  return isOpen();
}

bool TcpSocket::isOpen() const { return handle_ != kNoSocket; }

void TcpSocket::close() {
  if (isOpen()) sys::close(handle_);
  handle_ = kNoSocket;
}

void TcpSocket::closeWithReset() {
  if (!isOpen()) return;
  sys::lingerNone(handle_);
  close();
}

ConnectResult TcpSocket::connect(const std::string& dottedAddress, uint16_t port, uint32_t timeoutMs,
                                 StopSignal* stop) {
  if (!isOpen()) return ConnectResult::Failed;
  switch (sys::startConnect(handle_, dottedAddress, port)) {
    case sys::Connecting::kFailed: return ConnectResult::Failed;
    case sys::Connecting::kRefused: return ConnectResult::Refused;
    case sys::Connecting::kConnected: break;
    case sys::Connecting::kPending: {
      const sys::Waited w = sys::waitFor(handle_, true, timeoutMs, stop);
      if (w == sys::Waited::kStopped) return ConnectResult::Stopped;
      if (w == sys::Waited::kTimedOut) return ConnectResult::Timeout;
      if (w == sys::Waited::kError) return ConnectResult::Failed;
      const ConnectResult outcome = sys::connectOutcome(handle_, w == sys::Waited::kFailed);
      if (outcome != ConnectResult::Ok) return outcome;
      break;
    }
  }
  if (!sys::setBlocking(handle_, true)) return ConnectResult::Failed;
  return ConnectResult::Ok;
}

bool TcpSocket::sendAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const int64_t r = sys::sendSome(handle_, p, n, false);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

WaitResult TcpSocket::sendAll(const void* data, size_t n, uint32_t timeoutMs, StopSignal* stop) {
  if (!isOpen()) return WaitResult::Error;
  // A full buffer is waited out beside the stop, never blocked on.
  if (!sys::beginNonBlockingSends(handle_)) return WaitResult::Error;
  const char* p = static_cast<const char*>(data);
  WaitResult result = WaitResult::Ready;
  while (n > 0) {
    if (stop && stop->stopped()) {
      result = WaitResult::Stopped;
      break;
    }
    const int64_t r = sys::sendSome(handle_, p, n, true);
    if (r == sys::kWouldBlock) {
      const sys::Waited w = sys::waitFor(handle_, true, timeoutMs, stop);
      if (w == sys::Waited::kReady) continue;
      result = waitResult(w);
      break;
    }
    if (r <= 0) {
      result = WaitResult::Error;
      break;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  if (!sys::endNonBlockingSends(handle_) && result == WaitResult::Ready) result = WaitResult::Error;
  return result;
}

WaitResult TcpSocket::waitReadable(uint32_t timeoutMs, StopSignal* stop) {
  if (!isOpen()) return WaitResult::Error;
  return waitResult(sys::waitFor(handle_, false, timeoutMs, stop));
}

bool TcpSocket::listen(const std::string& dottedAddress, uint16_t port, int backlog) {
  if (!isOpen() && !create()) return false;
  return sys::listenOn(handle_, dottedAddress, port, backlog);
}

bool TcpSocket::accept(TcpSocket& out, uint32_t timeoutMs) {
  if (waitReadable(timeoutMs) != WaitResult::Ready) return false;
  const NativeSocket s = sys::acceptOne(handle_);
  if (s == kNoSocket) return false;
  out = TcpSocket(s);
  return true;
}

}  // namespace brevlin::platform
