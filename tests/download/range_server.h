// An in-process web server for the download tests: one file served with
// byte ranges, HEAD and GET, faults switched on per test, and counts of what
// it sent (body bytes, connections, the most at once). Runs on threads of
// the test program, so it also serves the Windows build under Wine.
//
// Paths: /f/NAME the file (any NAME); /page/NAME a page to HEAD whose GET
// redirects to /f/NAME; /loop/a and /loop/b redirect to each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/lock.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace brevlin::test {

struct RangeFaults {
  int64_t dropAfter = -1;     // each GET body ends after this many bytes
  bool ignoreRange = false;   // 200 and the whole file for every range
  int status = 0;             // every /f/ answer gets this status instead
  int64_t sizeDelta = 0;      // HEAD reports the size plus this
  bool noLength = false;      // no Content-Length anywhere
  uint32_t bytesPerSecond = 0;  // per connection; 0: as fast as it goes
  std::string contentType = "application/octet-stream";
};

class RangeServer {
 public:
  explicit RangeServer(std::string body);
  ~RangeServer();
  RangeServer(const RangeServer&) = delete;
  RangeServer& operator=(const RangeServer&) = delete;

  bool start(const std::string& address = "127.0.0.1");
  void stop();
  uint16_t port() const { return port_; }
  std::u16string url(const std::string& path) const;

  void setFaults(const RangeFaults& faults);
  // Body bytes of GET answers sent so far.
  uint64_t bodyBytes() const { return bodyBytes_.load(); }
  size_t gets() const;
  size_t heads() const;
  size_t mostAtOnce() const { return mostAtOnce_.load(); }
  // The ranges GET asked for, [first, last] as sent ("-1" for an open end).
  std::vector<std::pair<int64_t, int64_t>> ranges() const;
  void clearCounts();

 private:
  struct Connection;
  void acceptLoop();
  void serve(platform::TcpSocket& client);

  std::string body_;
  std::string address_;
  platform::TcpSocket listener_;
  platform::Thread acceptor_;
  std::vector<std::unique_ptr<platform::Thread>> workers_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable platform::Lock lock_;
  RangeFaults faults_;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
  size_t gets_ = 0;
  size_t heads_ = 0;
  std::atomic<uint64_t> bodyBytes_{0};
  std::atomic<size_t> open_{0};
  std::atomic<size_t> mostAtOnce_{0};
};

}  // namespace brevlin::test
