#include "platform/socket.h"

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
#include <mutex>

namespace brevlin::platform {

namespace {

bool makeAddress(const std::string& dotted, uint16_t port, sockaddr_in& out) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return inet_pton(AF_INET, dotted.c_str(), &out.sin_addr) == 1;
}

bool setBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

constexpr int kStopped = 2;

// Waits for the events, or for the stop signal; 1 ready, 0 time-out, -1
// error, kStopped. Restarts after signals.
int waitFor(int fd, short events, uint32_t timeoutMs, StopSignal* stop = nullptr) {
  if (stop) {
    if (stop->stopped()) return kStopped;
    // Mid-transfer the socket is mostly ready already: one look at it alone
    // costs less than taking the wake-up handle for every read.
    pollfd now{fd, events, 0};
    int r = 0;
    do {
      r = ::poll(&now, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0) return 1;
  }
  pollfd p[2] = {{fd, events, 0}, {-1, POLLIN, 0}};
  if (stop && !stop->watch(p[1].fd)) return kStopped;
  const nfds_t count = p[1].fd >= 0 ? 2 : 1;
  for (;;) {
    int r = ::poll(p, count, static_cast<int>(timeoutMs));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0 && (p[1].revents != 0 || (stop && stop->stopped()))) return kStopped;
    if (r == 0 && stop && stop->stopped()) return kStopped;
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
  }
}

WaitResult waitResult(int w) {
  switch (w) {
    case 1: return WaitResult::Ready;
    case 0: return WaitResult::Timeout;
    case kStopped: return WaitResult::Stopped;
    default: return WaitResult::Error;
  }
}

}  // namespace

StopSignal::StopSignal() : wake_{-1, -1} {}

StopSignal::~StopSignal() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void StopSignal::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_.exchange(true)) return;
  if (wake_[1] >= 0) {
    const char byte = 1;
    // A full pipe is readable already; nothing else can fail that matters.
    [[maybe_unused]] ssize_t r = ::write(wake_[1], &byte, 1);
  }
}

void StopSignal::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  drain();
  stopped_ = false;
}

void StopSignal::drain() {
  if (wake_[0] < 0) return;
  char buffer[64];
  while (::read(wake_[0], buffer, sizeof buffer) > 0) {
  }
}

bool StopSignal::watch(NativeSocket& handle) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_) return false;
  if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  handle = wake_[0];
  return true;
}

bool netInit() {
  static std::once_flag once;
  // A peer that closes while we send must give an error, not end the process.
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
  return true;
}

bool resolveIPv4(const std::string& host, std::string& dotted) {
  netInit();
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

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool TcpSocket::create() {
  netInit();
  close();
  handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return handle_ >= 0;
}

bool TcpSocket::isOpen() const { return handle_ >= 0; }

void TcpSocket::close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

void TcpSocket::closeWithReset() {
  if (handle_ < 0) return;
  linger l{1, 0};
  setsockopt(handle_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close();
}

ConnectResult TcpSocket::connect(const std::string& dottedAddress, uint16_t port, uint32_t timeoutMs,
                                 StopSignal* stop) {
  sockaddr_in addr;
  if (handle_ < 0 || !makeAddress(dottedAddress, port, addr)) return ConnectResult::Failed;
  if (!setBlocking(handle_, false)) return ConnectResult::Failed;
  int r = ::connect(handle_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (r != 0) {
    if (errno == ECONNREFUSED) return ConnectResult::Refused;
    if (errno != EINPROGRESS) return ConnectResult::Failed;
    int w = waitFor(handle_, POLLOUT, timeoutMs, stop);
    if (w == kStopped) return ConnectResult::Stopped;
    if (w == 0) return ConnectResult::Timeout;
    if (w < 0) return ConnectResult::Failed;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(handle_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return ConnectResult::Failed;
    if (err == ECONNREFUSED) return ConnectResult::Refused;
    if (err != 0) return ConnectResult::Failed;
  }
  if (!setBlocking(handle_, true)) return ConnectResult::Failed;
  return ConnectResult::Ok;
}

bool TcpSocket::sendAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t r = ::send(handle_, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

WaitResult TcpSocket::sendAll(const void* data, size_t n, uint32_t timeoutMs, StopSignal* stop) {
  if (handle_ < 0) return WaitResult::Error;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    if (stop && stop->stopped()) return WaitResult::Stopped;
    ssize_t r = ::send(handle_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int w = waitFor(handle_, POLLOUT, timeoutMs, stop);
      if (w != 1) return waitResult(w);
      continue;
    }
    if (r <= 0) return WaitResult::Error;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return WaitResult::Ready;
}

WaitResult TcpSocket::waitReadable(uint32_t timeoutMs, StopSignal* stop) {
  if (handle_ < 0) return WaitResult::Error;
  return waitResult(waitFor(handle_, POLLIN, timeoutMs, stop));
}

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

bool TcpSocket::listen(const std::string& dottedAddress, uint16_t port, int backlog) {
  if (handle_ < 0 && !create()) return false;
  int one = 1;
  setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr;
  if (!makeAddress(dottedAddress, port, addr)) return false;
  if (::bind(handle_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  return ::listen(handle_, backlog) == 0;
}

uint16_t TcpSocket::localPort() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (handle_ < 0 || getsockname(handle_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool TcpSocket::accept(TcpSocket& out, uint32_t timeoutMs) {
  if (waitFor(handle_, POLLIN, timeoutMs) != 1) return false;
  int fd = ::accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  out = TcpSocket(fd);
  return true;
}

}  // namespace brevlin::platform
