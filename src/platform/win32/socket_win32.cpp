#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

namespace brevlin::platform {

namespace {

constexpr NativeSocket kInvalid = static_cast<NativeSocket>(INVALID_SOCKET);

SOCKET sock(NativeSocket s) { return static_cast<SOCKET>(s); }

bool makeAddress(const std::string& dotted, uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return inet_pton(AF_INET, dotted.c_str(), &out.sin_addr) == 1;
}

bool setBlocking(SOCKET s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

timeval toTimeval(uint32_t ms) {
  timeval tv;
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

enum Wait { kTimedOut, kReady, kFailed, kError, kStopped };

// Waits until `s` is readable (or writable, or has failed, for `forWrite`)
// or the stop signal's datagram socket is readable.
Wait waitFor(SOCKET s, bool forWrite, uint32_t timeoutMs, StopSignal* stop) {
  NativeSocket wake = kInvalid;
  if (stop && !stop->watch(wake)) return kStopped;
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  if (forWrite) {
    FD_SET(s, &writable);
    FD_SET(s, &failed);
  } else {
    FD_SET(s, &readable);
  }
  if (wake != kInvalid) FD_SET(sock(wake), &readable);
  timeval tv = toTimeval(timeoutMs);
  const int r = select(0, &readable, &writable, &failed, &tv);
  if (r == SOCKET_ERROR) return kError;
  if (stop && stop->stopped()) return kStopped;
  if (r == 0) return kTimedOut;
  return forWrite && FD_ISSET(s, &failed) ? kFailed : kReady;
}

WaitResult waitResult(Wait w) {
  switch (w) {
    case kReady: return WaitResult::Ready;
    case kTimedOut: return WaitResult::Timeout;
    case kStopped: return WaitResult::Stopped;
    default: return WaitResult::Error;
  }
}

}  // namespace

StopSignal::StopSignal() : wake_{kInvalid, kInvalid} {}

StopSignal::~StopSignal() {
  if (wake_[0] != kInvalid) closesocket(sock(wake_[0]));
}

void StopSignal::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_.exchange(true)) return;
  // The socket is connected to itself: the datagram makes it readable.
  if (wake_[0] != kInvalid) ::send(sock(wake_[0]), "s", 1, 0);
}

void StopSignal::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  drain();
  stopped_ = false;
}

void StopSignal::drain() {
  if (wake_[0] == kInvalid) return;
  char buffer[64];
  while (::recv(sock(wake_[0]), buffer, sizeof buffer, 0) > 0) {
  }
}

bool StopSignal::watch(NativeSocket& handle) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_) return false;
  if (wake_[0] == kInvalid && netInit()) {
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in addr;
    int len = sizeof addr;
    bool ok = s != INVALID_SOCKET && makeAddress("127.0.0.1", 0, addr) &&
              ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
              ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && setBlocking(s, false);
    if (ok) {
      SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
      wake_[0] = static_cast<NativeSocket>(s);
    } else if (s != INVALID_SOCKET) {
      closesocket(s);
    }
  }
  handle = wake_[0];
  return true;
}

bool netInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

bool resolveIPv4(const std::string& host, std::string& dotted) {
  if (!netInit()) return false;
  if (isDottedIPv4(host)) {
    dotted = host;
    return true;
  }
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  char text[INET_ADDRSTRLEN] = {};
  bool ok = false;
  for (addrinfo* a = list; a && !ok; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  }
  freeaddrinfo(list);
  if (ok) dotted = text;
  return ok;
}

TcpSocket::~TcpSocket() { close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

bool TcpSocket::create() {
  if (!netInit()) return false;
  close();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  handle_ = static_cast<NativeSocket>(s);
  if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s != INVALID_SOCKET;
}

bool TcpSocket::isOpen() const { return handle_ != kInvalid; }

void TcpSocket::close() {
  if (handle_ != kInvalid) closesocket(sock(handle_));
  handle_ = kInvalid;
}

void TcpSocket::closeWithReset() {
  if (handle_ == kInvalid) return;
  linger l;
  l.l_onoff = 1;
  l.l_linger = 0;
  setsockopt(sock(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  close();
}

ConnectResult TcpSocket::connect(const std::string& dottedAddress, uint16_t port, uint32_t timeoutMs,
                                 StopSignal* stop) {
  sockaddr_in addr;
  if (handle_ == kInvalid || !makeAddress(dottedAddress, port, addr)) return ConnectResult::Failed;
  SOCKET s = sock(handle_);
  if (!setBlocking(s, false)) return ConnectResult::Failed;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = WSAGetLastError();
    if (err == WSAECONNREFUSED) return ConnectResult::Refused;
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) return ConnectResult::Failed;
    const Wait w = waitFor(s, true, timeoutMs, stop);
    if (w == kStopped) return ConnectResult::Stopped;
    if (w == kTimedOut) return ConnectResult::Timeout;
    if (w == kError) return ConnectResult::Failed;
    int soErr = 0;
    int len = sizeof soErr;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
    if (w == kFailed || soErr != 0)
      return soErr == WSAECONNREFUSED ? ConnectResult::Refused : ConnectResult::Failed;
  }
  if (!setBlocking(s, true)) return ConnectResult::Failed;
  return ConnectResult::Ok;
}

bool TcpSocket::sendAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
    int r = ::send(sock(handle_), p, chunk, 0);
    if (r == SOCKET_ERROR || r == 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

WaitResult TcpSocket::sendAll(const void* data, size_t n, uint32_t timeoutMs, StopSignal* stop) {
  if (handle_ == kInvalid) return WaitResult::Error;
  SOCKET s = sock(handle_);
  // Non-blocking while it sends: a full buffer is waited out beside the stop.
  if (!setBlocking(s, false)) return WaitResult::Error;
  const char* p = static_cast<const char*>(data);
  WaitResult result = WaitResult::Ready;
  while (n > 0) {
    if (stop && stop->stopped()) {
      result = WaitResult::Stopped;
      break;
    }
    int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
    int r = ::send(s, p, chunk, 0);
    if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      const Wait w = waitFor(s, true, timeoutMs, stop);
      if (w == kReady) continue;
      result = waitResult(w);
      break;
    }
    if (r == SOCKET_ERROR || r == 0) {
      result = WaitResult::Error;
      break;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  if (!setBlocking(s, true) && result == WaitResult::Ready) result = WaitResult::Error;
  return result;
}

WaitResult TcpSocket::waitReadable(uint32_t timeoutMs, StopSignal* stop) {
  if (handle_ == kInvalid) return WaitResult::Error;
  return waitResult(waitFor(sock(handle_), false, timeoutMs, stop));
}

int64_t TcpSocket::receive(void* buffer, size_t n) {
  int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  int r = ::recv(sock(handle_), static_cast<char*>(buffer), chunk, 0);
  return r == SOCKET_ERROR ? -1 : static_cast<int64_t>(r);
}

void TcpSocket::shutdownSend() {
  if (handle_ != kInvalid) ::shutdown(sock(handle_), SD_SEND);
}

bool TcpSocket::listen(const std::string& dottedAddress, uint16_t port, int backlog) {
  if (handle_ == kInvalid && !create()) return false;
  // Exclusive use: a test server must not share its port with another one.
  BOOL one = TRUE;
  setsockopt(sock(handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr;
  if (!makeAddress(dottedAddress, port, addr)) return false;
  if (::bind(sock(handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  return ::listen(sock(handle_), backlog) == 0;
}

uint16_t TcpSocket::localPort() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (handle_ == kInvalid || getsockname(sock(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 0;
  return ntohs(addr.sin_port);
}

bool TcpSocket::accept(TcpSocket& out, uint32_t timeoutMs) {
  if (waitReadable(timeoutMs) != WaitResult::Ready) return false;
  SOCKET s = ::accept(sock(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return false;
  out = TcpSocket(static_cast<NativeSocket>(s));
  return true;
}

}  // namespace brevlin::platform
