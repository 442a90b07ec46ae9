// An in-process web server for the download tests: one file served with
// byte ranges, HEAD and GET, faults switched on per link or per server, and
// counts of what it sent (body bytes, connections, the most at once). Runs
// on threads of the test program, so it also serves the Windows build under
// Wine. It listens on any loopback address and port, so that several of
// them can stand for other hosts and other ports of one host.
//
// Faults speak the fault mirror's language: a link /x/SPEC/f/NAME answers
// with the faults SPEC names ("-" or comma-separated switches, below); any
// other path is the file with the faults of setFaults().
//   drop=N          each GET body ends after N bytes
//   reset=N         the same, ended with a connection reset
//   norange         200 and the whole file for every range
//   status=S        every answer gets status S and a small page
//   size=+N|-N      a file N bytes longer (zeros) or shorter
//   rate=B          at most B bytes per second per connection
//   delay=S         S seconds (fractions too) before the answer
//   nolength        no Content-Length header
//   page            HEAD and GET answer a page (no redirect)
//   headpage[=m1|m2]  HEAD a page, GET a redirect to the plain file here
//                   (or on the mirror named so, see setMirror)
//   redirect=N      N hops of 302 before the file (HEAD answers them too)
//   relredirect=N   the same with locations that begin with "/"
//   loop            302 to a link whose 302 points back here
//   ctype=T         the file's Content-Type
//   firstbytes      every range answered 206 with the file's first bytes
//                   and a Content-Range that says so
//   rangetotal=+N|-N  Content-Range names a total N bytes more or fewer
//   nocontentrange  206 without a Content-Range
//   flood[=head|get]  the header block of the answer (to that method
//                   only) never ends: header lines until the client leaves
//   nohttp          the file's answers start with "HELLO" instead of a
//                   status line (the header lines and the body follow)
//   location=blank|cr|ctl  a 302 (HEAD answers it too) whose Location holds
//                   a blank, a CR or another control character, and leads
//                   to the plain file here; a request line that is not
//                   three words is answered 400 whatever the link
//   fail=N          the first N requests for this link are closed unanswered
// A first-bytes request below is a GET whose range starts at byte 0, or one
// without a range:
//   firstpage       a first-bytes request gets 200 and a small HTML page
//   firstother=N    a first-bytes request gets 200 and N bytes of another file
//   firstdrop=N     a first-bytes request's body ends after N bytes
//   getpage         HEAD answers the file, every GET a small HTML page
//   headlength=N    HEAD's Content-Length says N
//   extralength=N   every answer has a second Content-Length, N, before the true one
//   head206         HEAD gets 206 with the Content-Range and length of a part
//   chunked         GET bodies in chunks, "Transfer-Encoding: chunked", no length
//   gzip            GET answers say "Content-Encoding: gzip", the bytes complemented
//   part=N          a 206 covers at most the first N bytes of the asked range
//   trail=N         N zero bytes after each GET body that no header announced
//   hold            the connection stays open after a GET answer until the
//                   client leaves
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lock.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace brevlin::test {

struct RangeFaults {
  int64_t dropAfter = -1;                                // drop=N / reset=N
  bool resetAtDrop = false;                              // reset=N
  bool ignoreRange = false;                              // norange
  int status = 0;                                        // status=S
  int64_t sizeDelta = 0;                                 // size=+N|-N
  uint32_t bytesPerSecond = 0;                           // rate=B; 0: as fast as it goes
  uint32_t delayMs = 0;                                  // delay=S
  bool noLength = false;                                 // nolength
  bool page = false;                                     // page
  bool headPage = false;                                 // headpage
  std::string headPageMirror;                            // headpage=m1: empty for this server
  int redirects = 0;                                     // redirect=N
  int relRedirects = 0;                                  // relredirect=N
  int loop = 0;                                          // loop (1) and its partner (2)
  std::string contentType = "application/octet-stream";  // ctype=T
  bool firstBytes = false;                               // firstbytes
  int64_t rangeTotalDelta = 0;                           // rangetotal=+N|-N
  bool noContentRange = false;                           // nocontentrange
  bool floodHead = false;                                // flood, flood=head
  bool floodGet = false;                                 // flood, flood=get
  bool noHttp = false;                                   // nohttp
  std::string badLocation;                               // location=blank|cr|ctl
  int failFirst = 0;                                     // fail=N
  bool firstPage = false;                                // firstpage
  int64_t firstOther = -1;                               // firstother=N
  int64_t firstDrop = -1;                                // firstdrop=N
  bool getPage = false;                                  // getpage
  int64_t headLength = -1;                               // headlength=N
  int64_t extraLength = -1;                              // extralength=N
  bool head206 = false;                                  // head206
  bool chunked = false;                                  // chunked
  bool gzip = false;                                     // gzip
  int64_t part = -1;                                     // part=N
  int64_t trail = 0;                                     // trail=N
  bool hold = false;                                     // hold

  // From a SPEC; unknown switches are ignored, as the fault mirror does.
  static RangeFaults parse(std::string_view spec);
  // The SPEC of these faults ("-" when none), the switches in a fixed order.
  std::string spec() const;
};

class RangeServer {
 public:
  explicit RangeServer(std::string body);
  ~RangeServer();
  RangeServer(const RangeServer&) = delete;
  RangeServer& operator=(const RangeServer&) = delete;

  // Port 0 picks a free one; false when the address and port cannot be had.
  bool start(const std::string& address = "127.0.0.1", uint16_t port = 0);
  void stop();
  uint16_t port() const { return port_; }
  // "http://ADDRESS:PORT" + path, or without ":PORT" when it is 80 and
  // `namePort` is false.
  std::u16string url(const std::string& path, bool namePort = true) const;

  void setFaults(const RangeFaults& faults);
  // The next GETs wait before they answer until `n` connections are open
  // at once (or `maxMs` passed), once: a client that opens that many
  // requests together is then seen to, however slow the machine.
  void gatherGets(size_t n, uint32_t maxMs);
  // Where headpage=NAME sends its GET: a base such as "http://127.0.0.3".
  void setMirror(const std::string& name, const std::string& base);
  // Body bytes of GET answers sent so far.
  uint64_t bodyBytes() const { return bodyBytes_.load(); }
  // The same once every answer being served has been sent (a client can
  // have all its bytes before the server counts the last of them), or after
  // `maxMs`.
  uint64_t settledBodyBytes(uint32_t maxMs = 5000);
  // The most header bytes one flooding answer sent before its client left.
  uint64_t floodBytes() const { return floodBytes_.load(); }
  size_t gets() const;
  size_t heads() const;
  size_t mostAtOnce() const { return mostAtOnce_.load(); }
  // The ranges GET asked for, [first, last] as sent ("-1" for an open end).
  std::vector<std::pair<int64_t, int64_t>> ranges() const;
  void clearCounts();

  // A flood sends at most this much, so that even a client without a bound
  // comes to an end.
  static constexpr uint64_t kFloodCap = 64ull * 1024 * 1024;

 private:
  void acceptLoop();
  void serve(platform::TcpSocket& client);
  void serveFile(platform::TcpSocket& client, const RangeFaults& f, bool isHead, const std::string& head);
  void flood(platform::TcpSocket& client);
  // hold: waits until the client closes, the server stops or a minute passed.
  void holdOpen(platform::TcpSocket& client);

  std::string body_;
  std::string address_;
  platform::TcpSocket listener_;
  platform::Thread acceptor_;
  std::vector<std::unique_ptr<platform::Thread>> workers_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable platform::Lock lock_;
  RangeFaults faults_;
  std::map<std::string, std::string> mirrors_;
  std::map<std::string, int> requestsPerTarget_;  // for fail=N
  std::vector<std::pair<int64_t, int64_t>> ranges_;
  size_t gets_ = 0;
  size_t heads_ = 0;
  std::atomic<uint64_t> bodyBytes_{0};
  std::atomic<uint64_t> floodBytes_{0};
  std::atomic<size_t> open_{0};
  std::condition_variable_any opened_;
  size_t gather_ = 0;
  uint32_t gatherMs_ = 0;
  std::atomic<size_t> mostAtOnce_{0};
};

}  // namespace brevlin::test
