// The stop signal of the socket waits: another thread ends a wait on a
// silent peer, a send the peer does not take and a connection that is not
// taken, at once; a reset signal lets the waits run their time again.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/thread.h"

namespace brevlin {
namespace {

using platform::StopSignal;
using platform::TcpSocket;
using platform::WaitResult;

// A connected pair on loopback; the server side never sends nor reads.
struct Pair {
  bool open() {
    return listener.listen("127.0.0.1", 0) && client.create() &&
           client.connect("127.0.0.1", listener.localPort(), 5000) == platform::ConnectResult::Ok &&
           listener.accept(server, 5000);
  }
  TcpSocket listener, client, server;
};

// Stops the signal after a moment, from another thread, while `wait` runs;
// what the wait said, and that it ended well before its own time.
WaitResult stoppedWhile(StopSignal& stop, const std::function<WaitResult()>& wait) {
  platform::Thread stopper;
  EXPECT_TRUE(stopper.start([&stop] {
    platform::sleepMs(200);
    stop.stop();
  }));
  const uint32_t started = platform::tickCount();
  const WaitResult r = wait();
  EXPECT_LT(platform::tickCount() - started, 10000u);
  stopper.join();
  return r;
}

TEST(SocketStop, EndsAWaitOnASilentPeer) {
  Pair p;
  ASSERT_TRUE(p.open());
  StopSignal stop;
  EXPECT_EQ(WaitResult::Timeout, p.client.waitReadable(50, &stop));
  EXPECT_EQ(WaitResult::Stopped, stoppedWhile(stop, [&] { return p.client.waitReadable(60000, &stop); }));
  // Stopped stays stopped: the next wait ends at once, also without a
  // handle made yet; a reset signal waits again.
  EXPECT_EQ(WaitResult::Stopped, p.client.waitReadable(60000, &stop));
  StopSignal early;
  early.stop();
  EXPECT_EQ(WaitResult::Stopped, p.client.waitReadable(60000, &early));
  stop.reset();
  EXPECT_EQ(WaitResult::Timeout, p.client.waitReadable(50, &stop));
  // Data that is there is read as before.
  ASSERT_TRUE(p.server.sendAll("x", 1));
  EXPECT_EQ(WaitResult::Ready, p.client.waitReadable(5000, &stop));
}

TEST(SocketStop, EndsASendThePeerDoesNotTake) {
  Pair p;
  ASSERT_TRUE(p.open());
  StopSignal stop;
  // Far more than the buffers on the way hold.
  const std::string block(64 << 20, 'z');
  EXPECT_EQ(WaitResult::Stopped,
            stoppedWhile(stop, [&] { return p.client.sendAll(block.data(), block.size(), 60000, &stop); }));
  stop.reset();
  EXPECT_EQ(WaitResult::Timeout, p.client.sendAll(block.data(), block.size(), 100, &stop));
}

TEST(SocketStop, EndsAConnectionThatIsNotTaken) {
  // A listener with a full queue that never accepts: further connections
  // wait for their handshake.
  TcpSocket listener;
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 1));
  TcpSocket queued[8];
  StopSignal stop;
  bool waiting = false;
  for (TcpSocket& s : queued) {
    ASSERT_TRUE(s.create());
    if (s.connect("127.0.0.1", listener.localPort(), 300) == platform::ConnectResult::Timeout) {
      waiting = true;
      break;
    }
  }
  if (!waiting) GTEST_SKIP() << "this system takes every connection at once";
  TcpSocket late;
  ASSERT_TRUE(late.create());
  platform::ConnectResult r = platform::ConnectResult::Ok;
  stoppedWhile(stop, [&] {
    r = late.connect("127.0.0.1", listener.localPort(), 60000, &stop);
    return WaitResult::Ready;
  });
  EXPECT_EQ(platform::ConnectResult::Stopped, r);
}

}  // namespace
}  // namespace brevlin
