// The system's half of the sockets on Windows (see socket_system.h).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/socket.h"
#include "platform/socket_system.h"

namespace brevlin::platform {

namespace {

SOCKET sock(NativeSocket s) { return static_cast<SOCKET>(s); }

bool makeAddress(const std::string& dotted, uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return inet_pton(AF_INET, dotted.c_str(), &out.sin_addr) == 1;
}

timeval toTimeval(uint32_t ms) {
  timeval tv;
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

// Calls take at most this many bytes (their counts are ints).
int chunk(size_t n) { return n > 0x40000000 ? 0x40000000 : static_cast<int>(n); }

void notInherited(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

}  // namespace

namespace socket_system {

bool startup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool lookupIPv4(const std::string& host, std::string& dotted) {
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

NativeSocket openStream() {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) notInherited(s);
  return static_cast<NativeSocket>(s);
}

void close(NativeSocket s) { closesocket(sock(s)); }

void lingerNone(NativeSocket s) {
  linger l;
  l.l_onoff = 1;
  l.l_linger = 0;
  setsockopt(sock(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

bool setBlocking(NativeSocket s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(sock(s), FIONBIO, &nonBlocking) == 0;
}

Connecting startConnect(NativeSocket s, const std::string& dotted, uint16_t port) {
  sockaddr_in addr;
  if (!makeAddress(dotted, port, addr) || !setBlocking(s, false)) return Connecting::kFailed;
  if (::connect(sock(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return Connecting::kConnected;
  const int err = WSAGetLastError();
  if (err == WSAECONNREFUSED) return Connecting::kRefused;
  return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS ? Connecting::kPending : Connecting::kFailed;
}

ConnectResult connectOutcome(NativeSocket s, bool failedSeen) {
  int soErr = 0;
  int len = sizeof soErr;
  getsockopt(sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len);
  if (!failedSeen && soErr == 0) return ConnectResult::Ok;
  return soErr == WSAECONNREFUSED ? ConnectResult::Refused : ConnectResult::Failed;
}

// A write wait also watches for a failed connect; the stop signal's datagram
// socket is watched for reading beside `s`.
Waited waitFor(NativeSocket socket, bool forWrite, uint32_t timeoutMs, StopSignal* stop) {
  const SOCKET s = sock(socket);
  NativeSocket wake = kNoSocket;
  if (stop && !stop->watch(wake)) return Waited::kStopped;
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
  if (wake != kNoSocket) FD_SET(sock(wake), &readable);
  timeval tv = toTimeval(timeoutMs);
  const int r = select(0, &readable, &writable, &failed, &tv);
  if (r == SOCKET_ERROR) return Waited::kError;
  if (stop && stop->stopped()) return Waited::kStopped;
  if (r == 0) return Waited::kTimedOut;
  return forWrite && FD_ISSET(s, &failed) ? Waited::kFailed : Waited::kReady;
}

int64_t sendSome(NativeSocket s, const char* data, size_t n, bool nonBlocking) {
  const int r = ::send(sock(s), data, chunk(n), 0);
  if (r != SOCKET_ERROR) return r;
  return nonBlocking && WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

// A socket has no non-blocking send of its own: the whole socket is
// non-blocking meanwhile.
bool beginNonBlockingSends(NativeSocket s) { return setBlocking(s, false); }
bool endNonBlockingSends(NativeSocket s) { return setBlocking(s, true); }

bool listenOn(NativeSocket s, const std::string& dotted, uint16_t port, int backlog) {
  // Exclusive use: a test server must not share its port with another one.
  BOOL one = TRUE;
  setsockopt(sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr;
  if (!makeAddress(dotted, port, addr)) return false;
  if (::bind(sock(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  return ::listen(sock(s), backlog) == 0;
}

NativeSocket acceptOne(NativeSocket s) { return static_cast<NativeSocket>(::accept(sock(s), nullptr, nullptr)); }

// A loopback datagram socket connected to itself: a datagram makes it
// readable. wake[1] stays unused.
void makeWake(NativeSocket (&wake)[2]) {
  if (!netInit()) return;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in addr;
  int len = sizeof addr;
  bool ok = s != INVALID_SOCKET && makeAddress("127.0.0.1", 0, addr) &&
            ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            setBlocking(static_cast<NativeSocket>(s), false);
  if (ok) {
    notInherited(s);
    wake[0] = static_cast<NativeSocket>(s);
  } else if (s != INVALID_SOCKET) {
    closesocket(s);
  }
}

void wake(NativeSocket (&wake)[2]) {
  if (wake[0] != kNoSocket) ::send(sock(wake[0]), "s", 1, 0);
}

void drainWake(NativeSocket (&wake)[2]) {
  if (wake[0] == kNoSocket) return;
  char buffer[64];
  while (::recv(sock(wake[0]), buffer, sizeof buffer, 0) > 0) {
  }
}

void closeWake(NativeSocket (&wake)[2]) {
  if (wake[0] != kNoSocket) closesocket(sock(wake[0]));
}

}  // namespace socket_system

int64_t TcpSocket::receive(void* buffer, size_t n) {
  const int r = ::recv(sock(handle_), static_cast<char*>(buffer), chunk(n), 0);
  return r == SOCKET_ERROR ? -1 : static_cast<int64_t>(r);
}

void TcpSocket::shutdownSend() {
  if (handle_ != kNoSocket) ::shutdown(sock(handle_), SD_SEND);
}

uint16_t TcpSocket::localPort() const {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (handle_ == kNoSocket || getsockname(sock(handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 0;
  return ntohs(addr.sin_port);
}

}  // namespace brevlin::platform
