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

}  // namespace
}  // namespace brevlin
#endif
