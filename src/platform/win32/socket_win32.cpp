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

}  // namespace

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

ConnectResult TcpSocket::connect(const std::string& dottedAddress, uint16_t port, uint32_t timeoutMs) {
  sockaddr_in addr;
  if (handle_ == kInvalid || !makeAddress(dottedAddress, port, addr)) return ConnectResult::Failed;
  SOCKET s = sock(handle_);
  if (!setBlocking(s, false)) return ConnectResult::Failed;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = WSAGetLastError();
    if (err == WSAECONNREFUSED) return ConnectResult::Refused;
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) return ConnectResult::Failed;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv = toTimeval(timeoutMs);
    int r = select(0, nullptr, &writable, &failed, &tv);
    if (r == 0) return ConnectResult::Timeout;
    if (r == SOCKET_ERROR) return ConnectResult::Failed;
    int soErr = 0;
    int len = sizeof soErr;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
    if (FD_ISSET(s, &failed) || soErr != 0)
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

WaitResult TcpSocket::waitReadable(uint32_t timeoutMs) {
  if (handle_ == kInvalid) return WaitResult::Error;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(sock(handle_), &readable);
  timeval tv = toTimeval(timeoutMs);
  int r = select(0, &readable, nullptr, nullptr, &tv);
  if (r == 0) return WaitResult::Timeout;
  return r == SOCKET_ERROR ? WaitResult::Error : WaitResult::Ready;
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
