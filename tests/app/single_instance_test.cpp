// The hand-over socket of the headless client against a peer of the same
// user that sends its record a byte at a time: serving it ends at the
// record's deadline, so the client's loop is held only that long.
#ifndef _WIN32
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/thread.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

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
  const uint32_t spent = platform::tickCount() - started;
  done = true;
  sender.join();
  ::close(peer);
  EXPECT_EQ(0, delivered);
  EXPECT_LT(spent, 8000u);
}

}  // namespace
}  // namespace brevlin
#endif
