// The system's half of the sockets on POSIX (see socket_system.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/socket.h"
#include "platform/socket_system.h"

namespace brevlin::platform {

namespace {

bool makeAddress(const std::string& dotted, uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return inet_pton(AF_INET, dotted.c_str(), &out.sin_addr) == 1;
}

}  // namespace

namespace socket_system {

bool startup() {
  // A peer that closes while we send must give an error, not end the process.
  signal(SIGPIPE, SIG_IGN);
  return true;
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

NativeSocket openStream() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

void close(NativeSocket s) { ::close(s); }

void lingerNone(NativeSocket s) {
  linger l{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

bool setBlocking(NativeSocket s, bool blocking) {
  int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(s, F_SETFL, flags) == 0;
}

Connecting startConnect(NativeSocket s, const std::string& dotted, uint16_t port) {
  sockaddr_in addr;
  if (!makeAddress(dotted, port, addr) || !setBlocking(s, false)) return Connecting::kFailed;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return Connecting::kConnected;
  if (errno == ECONNREFUSED) return Connecting::kRefused;
  return errno == EINPROGRESS ? Connecting::kPending : Connecting::kFailed;
}

ConnectResult connectOutcome(NativeSocket s, bool) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return ConnectResult::Failed;
  if (err == ECONNREFUSED) return ConnectResult::Refused;
  return err != 0 ? ConnectResult::Failed : ConnectResult::Ok;
}

// Restarts after signals.
Waited waitFor(NativeSocket s, bool forWrite, uint32_t timeoutMs, StopSignal* stop) {
  const short events = forWrite ? POLLOUT : POLLIN;
  if (stop) {
    if (stop->stopped()) return Waited::kStopped;
    // Mid-transfer the socket is mostly ready already: one look at it alone
    // costs less than taking the wake-up handle for every read.
    pollfd now{s, events, 0};
    int r = 0;
    do {
      r = ::poll(&now, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0) return Waited::kReady;
  }
  pollfd p[2] = {{s, events, 0}, {-1, POLLIN, 0}};
  if (stop && !stop->watch(p[1].fd)) return Waited::kStopped;
  const nfds_t count = p[1].fd >= 0 ? 2 : 1;
  for (;;) {
    int r = ::poll(p, count, static_cast<int>(timeoutMs));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0 && (p[1].revents != 0 || (stop && stop->stopped()))) return Waited::kStopped;
    if (r == 0 && stop && stop->stopped()) return Waited::kStopped;
    return r < 0 ? Waited::kError : (r == 0 ? Waited::kTimedOut : Waited::kReady);
  }
}

int64_t sendSome(NativeSocket s, const char* data, size_t n, bool nonBlocking) {
  for (;;) {
    const ssize_t r = ::send(s, data, n, MSG_NOSIGNAL | (nonBlocking ? MSG_DONTWAIT : 0));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && nonBlocking && (errno == EAGAIN || errno == EWOULDBLOCK)) return kWouldBlock;
    return r < 0 ? -1 : static_cast<int64_t>(r);
  }
}

// Each send says MSG_DONTWAIT itself.
bool beginNonBlockingSends(NativeSocket) { return true; }
bool endNonBlockingSends(NativeSocket) { return true; }

bool listenOn(NativeSocket s, const std::string& dotted, uint16_t port, int backlog) {
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr;
  if (!makeAddress(dotted, port, addr)) return false;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  return ::listen(s, backlog) == 0;
}

NativeSocket acceptOne(NativeSocket s) { return ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC); }

// A pipe: its read end is watched, a byte in it wakes the waits.
void makeWake(NativeSocket (&wake)[2]) {
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = kNoSocket;
}

void wake(NativeSocket (&wake)[2]) {
  if (wake[1] < 0) return;
  const char byte = 1;
  // A full pipe is readable already; nothing else can fail that matters.
  [[maybe_unused]] ssize_t r = ::write(wake[1], &byte, 1);
}

void drainWake(NativeSocket (&wake)[2]) {
  if (wake[0] < 0) return;
  char buffer[64];
  while (::read(wake[0], buffer, sizeof buffer) > 0) {
  }
}

void closeWake(NativeSocket (&wake)[2]) {
  for (int fd : wake)
    if (fd >= 0) ::close(fd);
}

}  // namespace socket_system

int64_t TcpSocket::receive(void* buffer, size_t n) {
  for (;;) {
    ssize_t r = ::recv(handle_, buffer, n, 0);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : static_cast<int64_t>(r);
  }
}

void TcpSocket::shutdownSend() {
  if (handle_ >= 0) ::shutdown(handle_, SHUT_WR);
}

uint16_t TcpSocket::localPort() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (handle_ < 0 || getsockname(handle_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace brevlin::platform
