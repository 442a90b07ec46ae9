/*
 * Keeps one running client per user. acquire() takes an exclusive flock on a file in the given
 * folder and, when it gets it, listens on a Unix-domain socket beside it. A later process gets
 * Second and uses handOver() or request() to connect, send framed UTF-16LE records and wait for a
 * one-byte acknowledgement, plus a status and reply for requests. In the first instance the event
 * loop polls listenHandle(), peerHandles() and nextDeadlineMs(), then calls serve(). serve()
 * accepts without blocking and has advance(), takeParts() and answerRecord() read, join, deliver
 * and answer each Peer in peers_, closing any peer past its monotonic deadline.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "platform/thread.h"

namespace brevlin {

namespace {

constexpr char kLockName[] = "brevlin.lock";
constexpr char kSocketName[] = "brevlin.sock";

// Fails when the path plus its terminating zero would not fit sun_path; the memset supplies that
// zero after the copied bytes.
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
    // A positive result also covers POLLERR or POLLHUP in revents; the following send or recv then
    // reports the failure.
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

bool sendAll(int fd, const void* data, size_t n, int ms) {
  const char* at = static_cast<const char*>(data);
  while (n > 0) {
    if (!waitFor(fd, POLLOUT, ms)) return false;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. Each wait gets the
    // full `ms`, so `ms` bounds one stall, not the whole transfer.
    const ssize_t w = ::send(fd, at, n, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    at += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Milliseconds of a monotonic clock.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads n bytes by the deadline (nowMs() time): a peer that sends a byte
// now and then cannot hold the client's loop beyond it.
bool receiveAll(int fd, void* data, size_t n, int64_t deadline) {
  char* at = static_cast<char*>(data);
  while (n > 0) {
    // Recomputed every round: with the deadline 5000 ms away and 4800 ms spent, the next poll gets
    // only 200 ms.
    const int64_t left = deadline - nowMs();
    if (left <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left))) return false;
    const ssize_t r = ::recv(fd, at, n, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    at += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void putU32(std::string& out, uint32_t v) {
  // Little-endian: 0x01020304 appends bytes 04 03 02 01, which getU32 reads back.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

SingleInstance::SingleInstance(std::u16string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  // The socket file is unlinked only when this object listened, so a second instance never removes
  // the first one's socket.
  for (const Peer& p : peers_) ::close(p.fd);
  if (listen_ >= 0) {
    ::close(listen_);
    ::unlink(socketPath().c_str());
  }
  if (lock_ >= 0) ::close(lock_);  // releases the lock
}

std::string SingleInstance::lockPath() const { return toUtf8(folder_) + "/" + kLockName; }
std::string SingleInstance::socketPath() const { return toUtf8(folder_) + "/" + kSocketName; }

SingleInstance::Role SingleInstance::acquire() {
  // The descriptor stays open for the object's life; the flock belongs to it, so the lock lasts
  // until lock_ is closed.
  lock_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ < 0) return Role::Failed;
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, giving Second; any other
  // error gives Failed.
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
  // With umask 0077 the socket file is created for the owner only; the old mask is restored right
  // after bind.
  const mode_t old = ::umask(0077);
  const bool bound = ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  // Without a listening socket the lock is still kept and the role is First; serve() then returns
  // 0 and other starts get NotTaken.
  if (!bound || ::listen(listen_, 16) != 0) {
    ::close(listen_);
    listen_ = -1;
  }
  return Role::First;
}

namespace {

void putText(std::string& record, const std::u16string& text) {
  for (char16_t c : text) {
    // Low byte first: u'A' (0x0041) becomes 41 00.
    record.push_back(static_cast<char>(c & 0xFF));
    record.push_back(static_cast<char>(c >> 8));
  }
}

std::u16string getText(const unsigned char* data, size_t bytes) {
  std::u16string text;
  // A trailing odd byte is ignored: bytes 41 00 42 give "A".
  for (size_t i = 0; i + 1 < bytes; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  return text;
}

}  // namespace

// Returns the connected descriptor once the whole record is sent; the caller reads the answer and
// closes it.
int SingleInstance::connectAndSend(const std::string& record, uint32_t waitMs) {
  sockaddr_un addr;
  if (!fillAddress(socketPath(), addr)) return -1;
  // The running client may still be starting up: it holds the lock before
  // its socket listens. Try again for a while.
  for (uint32_t waited = 0;; waited += 100) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (sendAll(fd, record.data(), record.size(), static_cast<int>(waitMs))) return fd;
      ::close(fd);
      return -1;
    }
    ::close(fd);
    if (waited >= waitMs) return -1;
    platform::sleepMs(100);
  }
}

SingleInstance::HandOver SingleInstance::handOver(const std::u16string& text, uint32_t waitMs) {
  // A text of n units needs 2n+2 bytes with its zero; 64-bit arithmetic keeps the product from
  // wrapping.
  if (2 * static_cast<uint64_t>(text.size()) + 2 > kHandOverMaxTotalBytes) return HandOver::TooLong;
  // Every record but the last a part of at most one record's length; the
  // last one, with the terminating zero, ends the text.
  constexpr size_t kUnitsPerRecord = kHandOverMaxBytes / 2 - 1;
  std::string record;
  size_t at = 0;
  // Example: 1,200,000 units give two parts of 524287 units, then a last record of 151,426 units
  // with byte count 302,854.
  for (; text.size() - at > kUnitsPerRecord; at += kUnitsPerRecord) {
    putU32(record, kHandOverPartId);
    putU32(record, static_cast<uint32_t>(2 * kUnitsPerRecord));
    putText(record, text.substr(at, kUnitsPerRecord));
  }
  const std::u16string last = text.substr(at);
  putU32(record, kHandOverId);
  // Only a text that is empty from the start is sent with count 0 and no data; an empty tail after
  // parts still carries its zero.
  putU32(record, last.empty() && at == 0 ? 0u : static_cast<uint32_t>(2 * last.size() + 2));
  if (!last.empty() || at != 0) {
    putText(record, last);
    record.append(2, '\0');
  }
  // All records go out in one buffer over one connection.
  const int fd = connectAndSend(record, waitMs);
  if (fd < 0) return HandOver::NotTaken;
  char ack = 0;
  // The running client writes byte 1 only after deliver() returned; another byte, a close or the
  // deadline give NotTaken.
  const bool ok = receiveAll(fd, &ack, 1, nowMs() + waitMs) && ack == 1;
  ::close(fd);
  return ok ? HandOver::Taken : HandOver::NotTaken;
}

bool SingleInstance::request(const std::vector<std::u16string>& fields, int& status, std::u16string& reply,
                             uint32_t waitMs) {
  // Each field ends with a zero unit: {"a","bc"} becomes a\0bc\0, byte count 10.
  std::u16string text;
  for (const auto& f : fields) {
    text += f;
    text.push_back(u'\0');
  }
  std::string record;
  putU32(record, kRequestId);
  putU32(record, static_cast<uint32_t>(2 * text.size()));
  putText(record, text);
  const int fd = connectAndSend(record, waitMs);
  if (fd < 0) return false;
  // Ack, status, byte count, then the reply as UTF-16LE.
  unsigned char head[6];
  // One deadline covers both the header and the reply text.
  const int64_t deadline = nowMs() + waitMs;
  bool ok = receiveAll(fd, head, sizeof head, deadline) && head[0] == 1;
  if (ok) {
    // status is written as soon as the header arrives, before the reply text is read.
    status = head[1];
    const uint32_t bytes = getU32(head + 2);
    std::vector<unsigned char> data(bytes);
    ok = bytes <= kHandOverMaxBytes && receiveAll(fd, data.data(), bytes, deadline);
    if (ok) reply = getText(data.data(), bytes);
  }
  ::close(fd);
  return ok;
}

int SingleInstance::serve(const std::function<void(const std::u16string&)>& deliver) {
  // Without an answer function, request records get status 1 and a fixed reply.
  return serve(deliver, nullptr);
}

void SingleInstance::peerHandles(std::vector<std::pair<int, short>>& out) const {
  // A peer still sending is watched for POLLIN; once answered, only for POLLOUT while its answer
  // drains.
  for (const Peer& p : peers_) out.emplace_back(p.fd, p.answered ? POLLOUT : POLLIN);
}

int SingleInstance::nextDeadlineMs() const {
  if (peers_.empty()) return -1;
  int64_t nearest = peers_.front().deadline;
  for (const Peer& p : peers_) nearest = std::min(nearest, p.deadline);
  const int64_t left = nearest - nowMs();
  // Clamped to 0..kPeerTimeoutMs: deadlines 700 and 1500 ms ahead give 700; an overdue peer gives
  // 0, so the loop calls serve() at once.
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, kPeerTimeoutMs));
}

int SingleInstance::serve(const std::function<void(const std::u16string&)>& deliver, const Answer& answer) {
  int count = 0;
  if (listen_ < 0) return 0;
  for (;;) {
    // The listening socket is non-blocking, so the loop ends on EAGAIN; any other error also ends
    // accepting for this call.
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nobody else waits
    }
    // Only the same user may hand work to this client.
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the uid of the process that connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    Peer peer;
    peer.fd = fd;
    // The whole record (head and text) comes within one peer time-out.
    peer.deadline = nowMs() + kPeerTimeoutMs;
    peers_.push_back(std::move(peer));
  }
  const int64_t now = nowMs();
  for (size_t i = 0; i < peers_.size();) {
    Peer& p = peers_[i];
    // `now` is read once after accepting; a peer advance() keeps but whose deadline has passed is
    // closed too. i stays put after erase.
    if (advance(p, deliver, answer, count) && now < p.deadline) {
      ++i;
      continue;
    }
    ::close(p.fd);
    peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return count;
}

int SingleInstance::takeParts(Peer& peer) {
  while (peer.in.size() >= 8) {
    const auto* head = reinterpret_cast<const unsigned char*>(peer.in.data());
    const uint32_t id = getU32(head);
    const uint32_t bytes = getU32(head + 4);
    // Any unknown id, a count above kHandOverMaxBytes or an odd count fails the whole peer.
    if ((id != kHandOverId && id != kHandOverPartId && id != kRequestId) || bytes > kHandOverMaxBytes ||
        bytes % 2 != 0)
      return -1;
    // Parts lead only to the hand-over record that ends them.
    if (id == kRequestId && !peer.parts.empty()) return -1;
    // A final record is left at the front of `in`, where answerRecord() reads it from offset 0.
    if (peer.in.size() < 8 + static_cast<size_t>(bytes)) return 0;
    if (id != kHandOverPartId) return 1;
    // Counts the units joined so far, this part and the final zero against the total limit.
    if (2 * static_cast<uint64_t>(peer.parts.size()) + bytes + 2 > kHandOverMaxTotalBytes) return -1;
    peer.parts += getText(head + 8, bytes);
    peer.in.erase(0, 8 + static_cast<size_t>(bytes));
    // Each record comes within a peer time-out of the one before.
    peer.deadline = nowMs() + kPeerTimeoutMs;
  }
  return 0;
}

bool SingleInstance::advance(Peer& peer, const std::function<void(const std::u16string&)>& deliver,
                             const Answer& answer, int& count) {
  if (!peer.answered) {
    // Reads until EAGAIN, so everything available is taken in one call.
    char buffer[65536];
    for (;;) {
      const int next = takeParts(peer);
      if (next < 0) return false;
      // Bytes after the first whole record stay in `in` and are never read.
      if (next > 0) break;
      const ssize_t r = ::recv(peer.fd, buffer, sizeof buffer, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (r <= 0) return false;  // closed or broken before the record was whole
      peer.in.append(buffer, static_cast<size_t>(r));
    }
    answerRecord(peer, deliver, answer, count);
    // Setting this switches peerHandles() to POLLOUT and stops further reading.
    peer.answered = true;
    // The answer has a deadline of its own.
    peer.deadline = nowMs() + kPeerTimeoutMs;
  }
  while (!peer.out.empty()) {
    // A partial send keeps the rest in `out` for the next serve() call.
    const ssize_t w = ::send(peer.fd, peer.out.data(), peer.out.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (w <= 0) return false;
    peer.out.erase(0, static_cast<size_t>(w));
  }
  return false;  // all sent: the sender is released
}

void SingleInstance::answerRecord(Peer& peer, const std::function<void(const std::u16string&)>& deliver,
                                  const Answer& answer, int& count) {
  const auto* head = reinterpret_cast<const unsigned char*>(peer.in.data());
  const uint32_t id = getU32(head);
  const uint32_t bytes = getU32(head + 4);
  const unsigned char* data = head + 8;
  if (id == kRequestId) {
    const std::u16string text = getText(data, bytes);
    std::vector<std::u16string> fields;
    size_t at = 0;
    // Text after the last zero unit is dropped: "a\0b" yields only the field "a".
    for (size_t end; (end = text.find(u'\0', at)) != std::u16string::npos; at = end + 1)
      fields.push_back(text.substr(at, end - at));
    std::u16string reply;
    int status = 1;
    if (answer) {
      status = answer(fields, reply);
    } else {
      reply = u"this client takes no requests";
    }
    ++count;
    // At most 524288 units, so the byte count fits kHandOverMaxBytes; only status's low byte is
    // sent.
    if (reply.size() > kHandOverMaxBytes / 2) reply.resize(kHandOverMaxBytes / 2);
    peer.out.push_back(1);
    peer.out.push_back(static_cast<char>(status & 0xFF));
    putU32(peer.out, static_cast<uint32_t>(2 * reply.size()));
    putText(peer.out, reply);
    return;
  }
  // The parts before it, then up to the terminating zero, as a copied
  // string would end.
  std::u16string text = std::move(peer.parts);
  peer.parts.clear();
  // A zero already inside the joined parts ends the text there and the final record's data is
  // ignored; otherwise its units are appended up to its first zero.
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  for (uint32_t i = 0; zero == std::u16string::npos && i + 1 < bytes; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  // deliver() runs inside serve() before the acknowledgement is queued, so a sender's Taken means
  // the text was handled.
  deliver(text);
  ++count;
  peer.out.push_back(1);
}

}  // namespace brevlin
