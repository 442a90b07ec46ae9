#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "platform/thread.h"

namespace brevlin {

namespace {

constexpr char kLockName[] = "brevlin.lock";
constexpr char kSocketName[] = "brevlin.sock";
// A peer that stalls in the middle of its record is dropped after this long,
// so a stuck sender never stops the client's clock.
constexpr int kPeerTimeoutMs = 2000;

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Waits for `events` on `fd` for at most `ms`; false on time-out or error.
bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

bool sendAll(int fd, const void* data, size_t n, int ms) {
  const char* at = static_cast<const char*>(data);
  while (n > 0) {
    if (!waitFor(fd, POLLOUT, ms)) return false;
    const ssize_t w = ::send(fd, at, n, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    at += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool receiveAll(int fd, void* data, size_t n, int ms) {
  char* at = static_cast<char*>(data);
  while (n > 0) {
    if (!waitFor(fd, POLLIN, ms)) return false;
    const ssize_t r = ::recv(fd, at, n, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    at += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

SingleInstance::SingleInstance(std::u16string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  if (listen_ >= 0) {
    ::close(listen_);
    ::unlink(socketPath().c_str());
  }
  if (lock_ >= 0) ::close(lock_);  // releases the lock
}

std::string SingleInstance::lockPath() const { return toUtf8(folder_) + "/" + kLockName; }
std::string SingleInstance::socketPath() const { return toUtf8(folder_) + "/" + kSocketName; }

SingleInstance::Role SingleInstance::acquire() {
  lock_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ < 0) return Role::Failed;
  if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(lock_);
    lock_ = -1;
    return held ? Role::Second : Role::Failed;
  }
  // The lock is ours, so a socket file left behind is stale.
  const std::string path = socketPath();
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return Role::First;  // runs without hand-overs
  ::unlink(path.c_str());
  listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) return Role::First;
  const mode_t old = ::umask(0077);
  const bool bound = ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(listen_, 16) != 0) {
    ::close(listen_);
    listen_ = -1;
  }
  return Role::First;
}

bool SingleInstance::handOver(const std::u16string& text, uint32_t waitMs) {
  sockaddr_un addr;
  if (!fillAddress(socketPath(), addr)) return false;
  std::string record;
  putU32(record, kHandOverId);
  putU32(record, text.empty() ? 0u : static_cast<uint32_t>(2 * text.size() + 2));
  if (!text.empty()) {
    for (char16_t c : text) {
      record.push_back(static_cast<char>(c & 0xFF));
      record.push_back(static_cast<char>(c >> 8));
    }
    record.append(2, '\0');
  }
  // The running client may still be starting up: it holds the lock before
  // its socket listens. Try again for a while.
  for (uint32_t waited = 0;; waited += 100) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      char ack = 0;
      const bool ok = sendAll(fd, record.data(), record.size(), static_cast<int>(waitMs)) &&
                      receiveAll(fd, &ack, 1, static_cast<int>(waitMs)) && ack == 1;
      ::close(fd);
      return ok;
    }
    ::close(fd);
    if (waited >= waitMs) return false;
    platform::sleepMs(100);
  }
}

int SingleInstance::serve(const std::function<void(const std::u16string&)>& deliver) {
  int count = 0;
  if (listen_ < 0) return 0;
  for (;;) {
    const int peer = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno == EINTR) continue;
      return count;  // EAGAIN: nobody else waits
    }
    serveOne(peer, deliver, count);
    ::close(peer);
  }
}

void SingleInstance::serveOne(int peer, const std::function<void(const std::u16string&)>& deliver,
                              int& count) {
  // Only the same user may hand work to this client.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
    return;
  unsigned char head[8];
  if (!receiveAll(peer, head, sizeof head, kPeerTimeoutMs)) return;
  const uint32_t id = getU32(head);
  const uint32_t bytes = getU32(head + 4);
  if (id != kHandOverId || bytes > kHandOverMaxBytes || bytes % 2 != 0) return;
  std::u16string text;
  if (bytes > 0) {
    std::vector<unsigned char> data(bytes);
    if (!receiveAll(peer, data.data(), bytes, kPeerTimeoutMs)) return;
    // Up to the terminating zero, as a copied string would end.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
      if (c == 0) break;
      text.push_back(c);
    }
  }
  deliver(text);
  ++count;
  const char ack = 1;
  sendAll(peer, &ack, 1, kPeerTimeoutMs);
}

}  // namespace brevlin
