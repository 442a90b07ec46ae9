// The hand-over socket of the headless client against a peer of the same
// user that sends its record a byte at a time: serving never waits for it,
// the record is delivered once whole, and dropped at its deadline.
#ifndef _WIN32
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

// A connected peer of the client's socket; -1 when it cannot connect.
int connectPeer(const SingleInstance& first) {
  const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = first.socketPath();
  if (peer < 0 || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(peer);
    return -1;
  }
  return peer;
}

// A hand-over record of a short ASCII text.
std::string handOverRecord(const std::string& text) {
  std::string record("\xaa\xcc\0\0", 4);
  record.push_back(static_cast<char>(2 * text.size() + 2));
  record.append(3, '\0');
  for (char c : text) record.append({c, '\0'});
  return record.append(2, '\0');
}

// One peer trickles its record (a byte every 100 ms, the whole of it well
// within the deadline), another sends its record at once just after: the
// loop serves the second at once and the first once it is whole, both
// released with their acknowledgement.
TEST(SingleInstanceServe, ATricklingPeerHoldsNeitherTheLoopNorTheNextPeer) {
  test::ScratchDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(SingleInstance::Role::First, first.acquire());
  ASSERT_GE(first.listenHandle(), 0);
  const int slow = connectPeer(first);
  ASSERT_GE(slow, 0);
  const std::string slowRecord = handOverRecord("slow");
  platform::Thread sender;
  ASSERT_TRUE(sender.start([&] {
    for (char c : slowRecord) {
      if (::send(slow, &c, 1, MSG_NOSIGNAL) != 1) break;
      platform::sleepMs(100);
    }
  }));
  platform::sleepMs(50);
  const int quick = connectPeer(first);
  ASSERT_GE(quick, 0);
  const std::string quickRecord = handOverRecord("quick");
  ASSERT_EQ(static_cast<ssize_t>(quickRecord.size()),
            ::send(quick, quickRecord.data(), quickRecord.size(), 0));

  std::vector<std::u16string> delivered;
  const uint32_t started = platform::tickCount();
  while (delivered.size() < 2 && platform::tickCount() - started < 10000) {
    pollfd p{first.listenHandle(), POLLIN, 0};
    ::poll(&p, 1, 50);
    first.serve([&](const std::u16string& text) { delivered.push_back(text); });
  }
  sender.join();
  EXPECT_EQ((std::vector<std::u16string>{u"quick", u"slow"}), delivered);
  for (int peer : {quick, slow}) {
    char ack = 0;
    pollfd p{peer, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&p, 1, 5000));
    EXPECT_EQ(1, ::recv(peer, &ack, 1, 0));
    EXPECT_EQ(1, ack);
    ::close(peer);
  }
}

TEST(SingleInstanceServe, APeerThatTricklesItsRecordHoldsTheLoopOnlyUntilTheDeadline) {
  test::ScratchDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(SingleInstance::Role::First, first.acquire());
  ASSERT_GE(first.listenHandle(), 0);

  const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(peer, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = first.socketPath();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(0, ::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  // A hand-over of "ab", one byte every 1.5 s: each byte within the time
  // one read waits, the whole record in 18 s.
  const std::string record = std::string("\xaa\xcc\0\0\4\0\0\0", 8) + std::string("a\0b\0", 4);
  std::atomic<bool> done{false};
  platform::Thread sender;
  ASSERT_TRUE(sender.start([&] {
    for (size_t i = 0; i < record.size() && !done; ++i) {
      if (::send(peer, record.data() + i, 1, MSG_NOSIGNAL) != 1) break;
      for (int w = 0; w < 15 && !done; ++w) platform::sleepMs(100);
    }
  }));
  int delivered = 0;
  const uint32_t started = platform::tickCount();
  first.serve([&](const std::u16string&) { ++delivered; });
  // The loop waits on the peer and on its deadline, which drops it.
  std::vector<std::pair<int, short>> open;
  for (;;) {
    open.clear();
    first.peerHandles(open);
    if (open.empty() || platform::tickCount() - started > 10000) break;
    std::vector<pollfd> p;
    for (const auto& [fd, events] : open) p.push_back({fd, events, 0});
    ::poll(p.data(), p.size(), first.nextDeadlineMs());
    first.serve([&](const std::u16string&) { ++delivered; });
  }
  const uint32_t spent = platform::tickCount() - started;
  EXPECT_TRUE(open.empty());
  done = true;
  sender.join();
  ::close(peer);
  EXPECT_EQ(0, delivered);
  EXPECT_LT(spent, 8000u);
}

// Serves on a thread of its own until `want` texts were delivered or the
// test ends it; the sender's side runs on the test's thread.
class ServingThread {
 public:
  explicit ServingThread(SingleInstance& first) : first_(first) {
    started_ = thread_.start([this] {
      while (!stop_) {
        std::vector<std::pair<int, short>> open;
        first_.peerHandles(open);
        std::vector<pollfd> p{{first_.listenHandle(), POLLIN, 0}};
        for (const auto& [fd, events] : open) p.push_back({fd, events, 0});
        ::poll(p.data(), p.size(), 50);
        first_.serve([this](const std::u16string& text) {
          std::lock_guard<std::mutex> guard(lock_);
          delivered_.push_back(text);
        });
      }
    });
  }
  ~ServingThread() {
    stop_ = true;
    if (started_) thread_.join();
  }
  bool started() const { return started_; }
  std::vector<std::u16string> delivered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return delivered_;
  }

 private:
  SingleInstance& first_;
  platform::Thread thread_;
  std::atomic<bool> stop_{false};
  bool started_ = false;
  mutable std::mutex lock_;
  std::vector<std::u16string> delivered_;
};

// Texts longer than one record (a command line of many thousand links) go
// over in parts and arrive as the one text they were; the boundary cases
// are the longest text of one record and one unit more.
TEST(SingleInstanceHandOver, ATextLongerThanOneRecordArrivesWhole) {
  test::ScratchDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(SingleInstance::Role::First, first.acquire());
  ServingThread serving(first);
  ASSERT_TRUE(serving.started());
  const size_t oneRecord = kHandOverMaxBytes / 2 - 1;
  std::vector<std::u16string> texts;
  for (size_t units : {oneRecord, oneRecord + 1, 3 * oneRecord + 7}) {
    std::u16string text = u"-cdir|/home/me/";
    for (size_t i = 0; text.size() < units; ++i)
      text += u"|http://127.0.0.1/f/" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    text.resize(units);
    texts.push_back(text);
    SingleInstance second(dir.path());
    ASSERT_EQ(SingleInstance::Role::Second, second.acquire());
    EXPECT_EQ(SingleInstance::HandOver::Taken, second.handOver(text));
  }
  const std::vector<std::u16string> delivered = serving.delivered();
  ASSERT_EQ(texts.size(), delivered.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(texts[i] == delivered[i]) << i;
}

// A text beyond every command line is refused before anything is sent, and
// a peer that claims more parts than that is dropped unconfirmed.
TEST(SingleInstanceHandOver, ATextBeyondTheLimitIsRefused) {
  test::ScratchDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(SingleInstance::Role::First, first.acquire());
  SingleInstance second(dir.path());
  ASSERT_EQ(SingleInstance::Role::Second, second.acquire());
  EXPECT_EQ(SingleInstance::HandOver::TooLong,
            second.handOver(std::u16string(kHandOverMaxTotalBytes / 2, u'x'), 100));

  const int peer = connectPeer(first);
  ASSERT_GE(peer, 0);
  std::string part("\xac\xcc\0\0", 4);
  for (int i = 0; i < 4; ++i) part.push_back(static_cast<char>((kHandOverMaxBytes >> (8 * i)) & 0xFF));
  part.append(kHandOverMaxBytes, 'x');
  platform::Thread sender;
  ASSERT_TRUE(sender.start([&] {
    for (uint32_t sent = 0; sent <= kHandOverMaxTotalBytes; sent += kHandOverMaxBytes)
      if (::send(peer, part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size())) break;
    ::shutdown(peer, SHUT_WR);
  }));
  // Served until the peer was taken in and dropped again.
  int delivered = 0;
  bool seen = false;
  std::vector<std::pair<int, short>> open;
  for (int round = 0; round < 2000; ++round) {
    std::vector<pollfd> p{{first.listenHandle(), POLLIN, 0}};
    for (const auto& [fd, events] : open) p.push_back({fd, events, 0});
    ::poll(p.data(), p.size(), 50);
    first.serve([&](const std::u16string&) { ++delivered; });
    open.clear();
    first.peerHandles(open);
    if (!open.empty()) seen = true;
    if (seen && open.empty()) break;
  }
  sender.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(open.empty());
  char ack = 0;
  EXPECT_NE(1, ::recv(peer, &ack, 1, MSG_DONTWAIT));
  ::close(peer);
  EXPECT_EQ(0, delivered);
}

}  // namespace
}  // namespace brevlin
#endif
