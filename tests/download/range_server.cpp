/*
 * A loopback HTTP test server that serves one body, honours byte ranges and can be made to
 * misbehave on purpose. Each accepted connection gets its own worker thread, which reads one
 * request head, picks the faults and answers once before closing. Faults come from the path
 * /x/SPEC/f/NAME through RangeFaults::parse, or from setFaults for other paths. Redirects
 * re-encode the remaining faults with RangeFaults::spec, so parse and spec must read each other's
 * output. Counters shared with the tests (requests, ranges, body and flood bytes, most connections
 * at once) sit under lock_ or in atomics, and stop joins the acceptor before the workers.
 */
#include "download/range_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "platform/socket_timeouts.h"

namespace brevlin::test {

namespace {

// atoll gives 0 for empty or non-numeric text and accepts a leading '+', so "drop=" means drop
// after 0 bytes.
int64_t signedNumber(const std::string& text) { return std::atoll(text.c_str()); }

// Non-negative values get a '+' so that spec writes "size=+5" in the same form a link uses;
// to_string already writes the '-' of negative ones.
std::string signedText(int64_t v) {
  std::string text = std::to_string(v);
  if (v >= 0) text.insert(text.begin(), '+');
  return text;
}

}  // namespace

// Pieces are split on commas and then at their first '='; empty pieces and "-" (what spec writes
// for no faults) are skipped, unknown names are ignored, and a later piece overwrites an earlier
// one. Example: "ctype=text/plain,nolength" sets the type to text/plain and noLength.
RangeFaults RangeFaults::parse(std::string_view spec) {
  RangeFaults f;
  while (!spec.empty()) {
    const size_t comma = spec.find(',');
    const std::string_view piece = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    if (piece.empty() || piece == "-") continue;
    const size_t eq = piece.find('=');
    const std::string name(piece.substr(0, eq));
    const std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    // drop and reset share dropAfter; whichever comes last decides whether the cut is a reset.
    if (name == "drop" || name == "reset") {
      f.dropAfter = signedNumber(value);
      f.resetAtDrop = name == "reset";
    } else if (name == "norange") {
      f.ignoreRange = true;
    } else if (name == "status") {
      f.status = static_cast<int>(signedNumber(value));
    } else if (name == "size") {
      f.sizeDelta = signedNumber(value);
    } else if (name == "rate") {
      f.bytesPerSecond = static_cast<uint32_t>(signedNumber(value));
    } else if (name == "delay") {
      // The delay is in seconds and may be fractional: delay=0.3 gives 300 ms.
      f.delayMs = static_cast<uint32_t>(std::atof(value.c_str()) * 1000);
    } else if (name == "nolength") {
      f.noLength = true;
    } else if (name == "page") {
      f.page = true;
    } else if (name == "headpage") {
      f.headPage = true;
      // Without a value the mirror name stays empty, and serve then redirects to itself without
      // headpage instead of to a mirror.
      f.headPageMirror = value;
    } else if (name == "redirect" || name == "relredirect") {
      (name == "redirect" ? f.redirects : f.relRedirects) =
          value.empty() ? 1 : static_cast<int>(signedNumber(value));
    } else if (name == "loop" || name == "loop2") {
      // serve turns loop into loop2 and back (3 - loop), so the two URLs redirect to each other
      // without end.
      f.loop = name == "loop" ? 1 : 2;
    } else if (name == "ctype") {
      f.contentType = value;
    } else if (name == "firstbytes") {
      f.firstBytes = true;
    } else if (name == "rangetotal") {
      f.rangeTotalDelta = signedNumber(value);
    } else if (name == "nocontentrange") {
      f.noContentRange = true;
    } else if (name == "flood") {
      // A bare "flood" floods both HEAD and GET; any value other than head or get floods neither.
      f.floodHead = value.empty() || value == "head";
      f.floodGet = value.empty() || value == "get";
    } else if (name == "nohttp") {
      f.noHttp = true;
    } else if (name == "location") {
      f.badLocation = value;
    } else if (name == "fail") {
      f.failFirst = static_cast<int>(signedNumber(value));
    } else if (name == "firstpage") {
      f.firstPage = true;
    } else if (name == "firstother") {
      f.firstOther = signedNumber(value);
    } else if (name == "firstdrop") {
      f.firstDrop = signedNumber(value);
    } else if (name == "getpage") {
      f.getPage = true;
    } else if (name == "headlength") {
      f.headLength = signedNumber(value);
    } else if (name == "extralength") {
      f.extraLength = signedNumber(value);
    } else if (name == "head206") {
      f.head206 = true;
    } else if (name == "chunked") {
      f.chunked = true;
    } else if (name == "gzip") {
      f.gzip = true;
    } else if (name == "part") {
      f.part = signedNumber(value);
    } else if (name == "trail") {
      f.trail = signedNumber(value);
    } else if (name == "hold") {
      f.hold = true;
    }
  }
  return f;
}

// Writes a field only when it is set (non-zero, non-empty, or >= 0 for the fields where 0 is a
// meaningful count), so the text is as short as parse needs to rebuild the same faults.
std::string RangeFaults::spec() const {
  std::vector<std::string> items;
  if (dropAfter >= 0) items.push_back((resetAtDrop ? "reset=" : "drop=") + std::to_string(dropAfter));
  if (ignoreRange) items.push_back("norange");
  if (status) items.push_back("status=" + std::to_string(status));
  if (sizeDelta) items.push_back("size=" + signedText(sizeDelta));
  if (bytesPerSecond) items.push_back("rate=" + std::to_string(bytesPerSecond));
  // to_string of a double prints six decimals: 300 ms becomes "delay=0.300000", which parse reads
  // back as 300.
  if (delayMs) items.push_back("delay=" + std::to_string(delayMs / 1000.0));
  if (noLength) items.push_back("nolength");
  if (page) items.push_back("page");
  if (headPage) items.push_back("headpage" + (headPageMirror.empty() ? "" : "=" + headPageMirror));
  if (redirects) items.push_back("redirect=" + std::to_string(redirects));
  if (relRedirects) items.push_back("relredirect=" + std::to_string(relRedirects));
  if (loop) items.push_back(loop == 1 ? "loop" : "loop2");
  // Compared with a default-built RangeFaults, so only a changed content type is written.
  if (contentType != RangeFaults().contentType) items.push_back("ctype=" + contentType);
  if (firstBytes) items.push_back("firstbytes");
  if (rangeTotalDelta) items.push_back("rangetotal=" + signedText(rangeTotalDelta));
  if (noContentRange) items.push_back("nocontentrange");
  if (floodHead || floodGet)
    items.push_back(floodHead && floodGet ? "flood" : floodHead ? "flood=head" : "flood=get");
  if (noHttp) items.push_back("nohttp");
  if (!badLocation.empty()) items.push_back("location=" + badLocation);
  if (failFirst) items.push_back("fail=" + std::to_string(failFirst));
  if (firstPage) items.push_back("firstpage");
  if (firstOther >= 0) items.push_back("firstother=" + std::to_string(firstOther));
  if (firstDrop >= 0) items.push_back("firstdrop=" + std::to_string(firstDrop));
  if (getPage) items.push_back("getpage");
  if (headLength >= 0) items.push_back("headlength=" + std::to_string(headLength));
  if (extraLength >= 0) items.push_back("extralength=" + std::to_string(extraLength));
  if (head206) items.push_back("head206");
  if (chunked) items.push_back("chunked");
  if (gzip) items.push_back("gzip");
  if (part >= 0) items.push_back("part=" + std::to_string(part));
  if (trail) items.push_back("trail=" + std::to_string(trail));
  if (hold) items.push_back("hold");
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  // "-" keeps a path with no faults left in the /x/SPEC/f/ form; parse skips it.
  return out.empty() ? "-" : out;
}

RangeServer::RangeServer(std::string body) : body_(std::move(body)) {}

RangeServer::~RangeServer() { stop(); }

// A failed create or listen closes the listener and returns false; port_ comes from the socket, so
// the port that was actually bound is reported. stopping_ is cleared so a stopped server can be
// started again.
bool RangeServer::start(const std::string& address, uint16_t port) {
  platform::netInit();
  address_ = address;
  if (!listener_.create() || !listener_.listen(address, port, 64)) {
    listener_.close();
    return false;
  }
  port_ = listener_.localPort();
  stopping_ = false;
  return acceptor_.start([this] { acceptLoop(); });
}

// Returns at once if the acceptor thread never started. The acceptor is joined first, so no worker
// joins workers_ while the list is walked.
void RangeServer::stop() {
  if (!acceptor_.hasHandle()) return;
  stopping_ = true;
  acceptor_.join();
  for (auto& w : workers_) w->join();
  workers_.clear();
  listener_.close();
}

std::u16string RangeServer::url(const std::string& path, bool namePort) const {
  std::u16string url = u"http://" + fromLatin1(address_);
  if (namePort || port_ != 80) url.append(u":").append(decimal(port_));
  return url + fromLatin1(path);
}

void RangeServer::setFaults(const RangeFaults& faults) {
  platform::LockGuard guard(lock_);
  // These faults apply only to paths outside the /x/SPEC/f/NAME form; serve copies them under the
  // same lock.
  faults_ = faults;
}

void RangeServer::setMirror(const std::string& name, const std::string& base) {
  platform::LockGuard guard(lock_);
  // Looked up by headpage=NAME; the redirect goes to base + "/f/" + the file name + the query.
  mirrors_[name] = base;
}

size_t RangeServer::gets() const {
  platform::LockGuard guard(lock_);
  return gets_;
}

size_t RangeServer::heads() const {
  platform::LockGuard guard(lock_);
  return heads_;
}

std::vector<std::pair<int64_t, int64_t>> RangeServer::ranges() const {
  platform::LockGuard guard(lock_);
  return ranges_;
}

// The next GET waits until n connections are open or maxMs pass, so several requests can be made
// to overlap; this happens once.
void RangeServer::gatherGets(size_t n, uint32_t maxMs) {
  platform::LockGuard guard(lock_);
  gather_ = n;
  gatherMs_ = maxMs;
}

// The per-target request counts used by fail=N and the count of open connections are kept.
void RangeServer::clearCounts() {
  platform::LockGuard guard(lock_);
  ranges_.clear();
  gets_ = heads_ = 0;
  bodyBytes_ = 0;
  floodBytes_ = 0;
  mostAtOnce_ = 0;
}

void RangeServer::acceptLoop() {
  while (!stopping_) {
    auto client = std::make_shared<platform::TcpSocket>();
    // The 50 ms accept timeout lets the loop see stopping_ soon after stop sets it.
    if (!listener_.accept(*client, 50)) continue;
    // A client that went away while a flood is sent must not hold the
    // server: under Wine a blocked send may miss the peer's reset.
    platform::setSendTimeout(*client, 5000);
    auto worker = std::make_unique<platform::Thread>();
    // The shared_ptr captured by the worker keeps the socket alive as long as its thread runs.
    worker->start([this, client] { serve(*client); });
    platform::LockGuard guard(lock_);
    workers_.push_back(std::move(worker));
  }
}

namespace {

// Matches the name case-insensitively by searching a lowered copy for "\r\n" + name + ":", so name
// must be lowercase and the request line never matches; positions in the copy are the same as in
// head. Leading blanks are stripped, trailing ones kept, and a missing header gives "".
std::string headerValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  // Skips the CRLF, the name and the colon; a header on the last line without CRLF makes end npos,
  // so the value runs to the end.
  at += name.size() + 3;
  size_t end = head.find("\r\n", at);
  std::string v = head.substr(at, end - at);
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

}  // namespace

// Waits up to maxMs until no connection is open, then reports the body bytes sent; serve notifies
// on each open and close so the wait ends as soon as open_ reaches 0.
uint64_t RangeServer::settledBodyBytes(uint32_t maxMs) {
  std::unique_lock<platform::Lock> guard(lock_);
  opened_.wait_for(guard, std::chrono::milliseconds(maxMs), [&] { return open_.load() == 0; });
  return bodyBytes_.load();
}

void RangeServer::serve(platform::TcpSocket& client) {
  // Raises mostAtOnce_ to this count with a compare-exchange loop; a failed exchange reloads most,
  // and the loop stops once another thread stored a count at least as high.
  const size_t now = ++open_;
  size_t most = mostAtOnce_.load();
  while (now > most && !mostAtOnce_.compare_exchange_weak(most, now)) {
  }
  opened_.notify_all();
  std::string head;
  char buffer[4096];
  // Reads until the blank line that ends the head; the 100 ms wait lets it see stopping_, and a
  // closed or failed receive leaves a partial head.
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    if (client.waitReadable(100) != platform::WaitResult::Ready) continue;
    int64_t n = client.receive(buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  const bool isHead = head.rfind("HEAD ", 0) == 0;
  // The target is the text between the first two blanks of the request line.
  const size_t pathStart = head.find(' ') + 1;
  const std::string target = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
  const size_t q = target.find('?');
  const std::string path = target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : target.substr(q);
  // Names the port even when it is 80, for absolute redirects back to this server.
  const std::string self = "http://" + address_ + ":" + std::to_string(port_);
  // /x/SPEC/f/NAME: the faults SPEC names (a content type may hold a "/").
  const size_t cut = path.rfind("/f/");
  // rfind takes the last "/f/", so a SPEC may hold slashes: "/x/ctype=text/plain/f/a.txt" gives
  // SPEC "ctype=text/plain" and name "a.txt".
  const bool specified = path.rfind("/x/", 0) == 0 && cut != std::string::npos && cut >= 3;
  const std::string name = specified ? path.substr(cut + 3) : "";
  RangeFaults f;
  std::map<std::string, std::string> mirrors;
  int seenBefore = 0;
  {
    platform::LockGuard guard(lock_);
    f = specified ? RangeFaults::parse(path.substr(3, cut - 3)) : faults_;
    mirrors = mirrors_;
    ++(isHead ? heads_ : gets_);
    // Counts earlier requests for exactly this target, HEAD and GET together; fail=1 closes the
    // first and serves the second.
    seenBefore = requestsPerTarget_[target]++;
  }
  // A request line of other than three words (a blank in its target) is no
  // request.
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  // A Location whose blank the client sends as is puts a third blank in the request line and gets
  // a 400.
  const bool badRequest = std::count(requestLine.begin(), requestLine.end(), ' ') != 2;
  // A 5-byte text/html page; a HEAD gets the same headers with no body.
  auto sendText = [&](const std::string& statusLine, const std::string& extra) {
    std::string answer =
        "HTTP/1.0 " + statusLine + "\r\nContent-Type: text/html\r\n" + extra + "Content-Length: 5\r\n\r\n";
    if (!isHead) answer += "page\n";
    client.sendAll(answer.data(), answer.size());
  };
  auto redirect = [&](const std::string& location) {
    sendText("302 Found", "Location: " + location + "\r\n");
  };
  // Keeps the file name and the query across each hop, with only the remaining faults in the SPEC.
  auto next = [&](RangeFaults rest) { return "/x/" + rest.spec() + "/f/" + name + query; };

  // Only GETs gather; the first GET to find gather_ set waits, then clears it and wakes the
  // others, who see gather_ at 0 and go on.
  if (!isHead) {
    std::unique_lock<platform::Lock> guard(lock_);
    if (gather_ > 0) {
      opened_.wait_for(guard, std::chrono::milliseconds(gatherMs_),
                       [&] { return gather_ == 0 || open_.load() >= gather_; });
      gather_ = 0;  // gathered once: the later requests go as they come
      opened_.notify_all();
    }
  }
  if (f.delayMs) platform::sleepMs(f.delayMs);
  // At most one fault decides the answer, in this order: fail, bad request, location, status,
  // page, loop, redirects, headpage, flood, then the file itself with its other faults.
  if (seenBefore < f.failFirst) {
    client.close();
  } else if (badRequest) {
    sendText("400 Bad Request", "");
  } else if (!f.badLocation.empty()) {
    RangeFaults rest = f;
    rest.badLocation.clear();
    // Followed with the character encoded, the path carries an unknown switch that parse ignores;
    // sent raw, a blank makes badRequest and a CR or control character breaks the request line.
    const char* inside = f.badLocation == "blank" ? " " : f.badLocation == "cr" ? "\r" : "\x01";
    // An unknown switch in the SPEC, so the link leads to the same file.
    redirect("/x/" + rest.spec() + ",a" + inside + "b/f/" + name + query);
  } else if (f.status != 0) {
    sendText(std::to_string(f.status) + " Failure", "");
  } else if (f.page) {
    sendText("200 OK", "");
  } else if (f.loop) {
    RangeFaults other = f;
    other.loop = 3 - f.loop;
    redirect(self + next(other));
  } else if (f.redirects || f.relRedirects) {
    // Absolute redirects are used up first; with relredirect=3 the Locations carry relredirect=2,
    // then 1, then none, and that last request gets the file.
    const bool relative = f.redirects == 0;
    RangeFaults rest = f;
    --(relative ? rest.relRedirects : rest.redirects);
    redirect((relative ? "" : self) + next(rest));
  } else if (f.headPage) {
    // HEAD gets a page with no file facts, while GET is redirected to the file.
    if (isHead) {
      sendText("200 OK", "");
    } else if (!f.headPageMirror.empty()) {
      redirect(mirrors[f.headPageMirror] + "/f/" + name + query);
    } else {
      RangeFaults rest = f;
      rest.headPage = false;
      redirect(self + next(rest));
    }
  } else if (isHead ? f.floodHead : f.floodGet) {
    flood(client);
  } else {
    serveFile(client, f, isHead, head);
  }
  {
    platform::LockGuard guard(lock_);
    // Decremented under the lock so the waits in settledBodyBytes and the gathering see it
    // together with their predicate.
    --open_;
  }
  opened_.notify_all();
  // Closed already by fail=N or by a reset.
  if (!client.isOpen()) return;  // reset=N ended it already
  client.shutdownSend();
  // Let the client read to the end before the socket goes.
  for (int i = 0; i < 50 && client.waitReadable(100) == platform::WaitResult::Ready; ++i)
    if (client.receive(buffer, sizeof buffer) <= 0) break;
  client.close();
}

// Sends a status line and headers that never reach the blank line, in batches until kFloodCap, a
// failed send (client gone or the 5 s send timeout) or stop; the most sent by any connection is
// kept in floodBytes_.
void RangeServer::flood(platform::TcpSocket& client) {
  std::string lines = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
  std::string more;
  // At least 64 KiB of numbered header lines, built once and sent again in every batch.
  for (int i = 0; more.size() < 65536; ++i)
    more += "X-Flood-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
  bool ok = client.sendAll(lines.data(), lines.size());
  uint64_t sent = 0;
  while (ok && !stopping_ && sent < kFloodCap) {
    ok = client.sendAll(more.data(), more.size());
    // Only batches sent whole count.
    if (ok) sent += more.size();
  }
  uint64_t most = floodBytes_.load();
  while (sent > most && !floodBytes_.compare_exchange_weak(most, sent)) {
  }
}

// Keeps the connection open for up to 600 waits of 100 ms, about 60 seconds, discarding whatever
// arrives, until the client closes, an error or stop.
void RangeServer::holdOpen(platform::TcpSocket& client) {
  char buffer[4096];
  for (int i = 0; i < 600 && !stopping_; ++i) {
    const platform::WaitResult w = client.waitReadable(100);
    if (w == platform::WaitResult::Timeout) continue;
    if (w != platform::WaitResult::Ready || client.receive(buffer, sizeof buffer) <= 0) break;
  }
}

void RangeServer::serveFile(platform::TcpSocket& client, const RangeFaults& f, bool isHead,
                            const std::string& head) {
  // size=+N|-N: the served file is longer (zeros) or shorter. The zeros are
  // never held: a file may claim far more than memory has.
  const uint64_t bodySize = body_.size();
  // A negative delta is clamped at the body's size: with sized(150) the 3145733-byte body is
  // served as 150 bytes, and a larger cut gives 0.
  const uint64_t size = f.sizeDelta >= 0
                            ? bodySize + static_cast<uint64_t>(f.sizeDelta)
                            : bodySize - std::min<uint64_t>(bodySize, static_cast<uint64_t>(-f.sizeDelta));
  int64_t first = 0, last = -1;
  const std::string range = headerValue(head, "range");
  bool ranged = false;
  // Only a GET's "bytes=A-B" or "bytes=A-" is read; without B, last stays -1 and the range runs to
  // the end.
  if (!isHead && range.rfind("bytes=", 0) == 0) {
    ranged = true;
    first = std::atoll(range.c_str() + 6);
    size_t dash = range.find('-');
    if (dash + 1 < range.size()) last = std::atoll(range.c_str() + dash + 1);
  }
  if (ranged) {
    platform::LockGuard guard(lock_);
    // Each ranged GET is recorded, even when norange then ignores it.
    ranges_.emplace_back(first, last);
  }
  const std::string extraLength =
      f.extraLength >= 0 ? "Content-Length: " + std::to_string(f.extraLength) + "\r\n" : "";
  // The request for the file's first bytes (or all of it).
  const bool firstRequest = !isHead && first == 0;
  if (!isHead && (f.getPage || (f.firstPage && firstRequest))) {
    // Longer than the resume header: taken as the first bytes, it would fill them.
    const std::string page =
        "<html><head><title>Too many connections</title></head><body><h1>Too many connections</h1>"
        "<p>This server takes a few connections from one address at a time. Close another download "
        "from this server, or try again in a few minutes.</p></body></html>";
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n" + extraLength +
                               "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
    client.sendAll(answer.data(), answer.size());
    return;
  }
  // firstother=N answers the first bytes with N bytes made from their index, not from the body,
  // with a matching length; they are counted as body bytes.
  if (firstRequest && f.firstOther >= 0) {
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n" + extraLength +
                         "Content-Length: " + std::to_string(f.firstOther) + "\r\n\r\n";
    std::string other(static_cast<size_t>(f.firstOther), '\0');
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(((i * 7 + 3) & 0xFF) ^ 0x5A);
    answer += other;
    if (client.sendAll(answer.data(), answer.size())) bodyBytes_ += other.size();
    return;
  }
  uint64_t from = 0, to = size;  // [from, to)
  std::string status = "200 OK";
  if (ranged && !f.ignoreRange) {
    // A start at or past the size gets 416 with the total in Content-Range.
    if (static_cast<uint64_t>(first) >= size) {
      const std::string answer = "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                 std::to_string(size) + "\r\nContent-Length: 0\r\n\r\n";
      client.sendAll(answer.data(), answer.size());
      return;
    }
    from = static_cast<uint64_t>(first);
    // The end is clamped to the size: bytes=1048576-2097151 gives [1048576, 2097152).
    if (last >= 0) to = std::min<uint64_t>(size, static_cast<uint64_t>(last) + 1);
    // firstbytes: as many bytes as asked for, but from the start of the file.
    if (f.firstBytes) {
      // bytes=1048576-2097151 becomes [0, 1048576), and the Content-Range below names 0-1048575
      // instead of the asked bytes.
      to -= from;
      from = 0;
    }
    // part=N: an honest answer for fewer bytes than asked.
    if (f.part >= 0) to = std::min<uint64_t>(to, from + static_cast<uint64_t>(f.part));
    status = "206 Partial Content";
  }
  // head206 answers HEAD with a 206 for the first up to 100 bytes and the full size as total.
  const bool partHead = isHead && f.head206 && size > 0;
  if (partHead) status = "206 Partial Content";
  std::string answer =
      (f.noHttp ? "HELLO" : "HTTP/1.0 " + status) + "\r\nContent-Type: " + f.contentType + "\r\n";
  answer += extraLength;
  const bool chunked = f.chunked && !isHead;
  uint64_t shown = to - from;
  // A HEAD shows 100 bytes at most for head206, else headlength if set, else the file's size; a
  // GET shows the bytes of [from, to).
  if (isHead) shown = partHead ? std::min<uint64_t>(100, size) : f.headLength >= 0 ? f.headLength : size;
  // extralength has already put a second Content-Length before this one.
  if (!f.noLength && !chunked) answer += "Content-Length: " + std::to_string(shown) + "\r\n";
  if (chunked) answer += "Transfer-Encoding: chunked\r\n";
  if (f.gzip && !isHead) answer += "Content-Encoding: gzip\r\n";
  if (partHead)
    answer += "Content-Range: bytes 0-" + std::to_string(shown - 1) + "/" + std::to_string(size) + "\r\n";
  else if (status[0] == '2' && status[1] == '0' && status[2] == '6' && !f.noContentRange)
    answer += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
              std::to_string(static_cast<int64_t>(size) + f.rangeTotalDelta) + "\r\n";
  answer += "\r\n";
  bool ok = client.sendAll(answer.data(), answer.size());
  if (isHead) return;
  // drop and firstdrop cap the bytes of this answer only: drop=300000 on a 1 MiB range sends
  // 300000 bytes and ends.
  uint64_t limit = to - from;
  if (f.dropAfter >= 0) limit = std::min<uint64_t>(limit, static_cast<uint64_t>(f.dropAfter));
  if (f.firstDrop >= 0 && firstRequest) limit = std::min<uint64_t>(limit, static_cast<uint64_t>(f.firstDrop));
  // With rate=R, R/20 bytes go out every 50 ms, about R per second; otherwise 64 KiB pieces go out
  // back to back.
  const uint64_t piece = f.bytesPerSecond ? std::max<uint64_t>(1, f.bytesPerSecond / 20) : 65536;
  // Chunked framing wraps each piece in its hex size and CRLF; gzip inverts each byte of the
  // payload, leaving the framing as it is.
  auto sendBody = [&](std::string_view bytes) {
    std::string out;
    if (f.chunked) {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
      out = size;
    }
    out.append(bytes);
    if (f.gzip)
      for (size_t i = out.size() - bytes.size(); i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
    if (f.chunked) out += "\r\n";
    return client.sendAll(out.data(), out.size());
  };
  for (uint64_t at = 0; ok && at < limit && !stopping_; at += piece) {
    const uint64_t n = std::min(piece, limit - at);
    const uint64_t pos = from + at;
    // Bytes inside the body come from body_; the rest are the zeros of size=+N, made per piece so
    // they are never all held.
    if (pos + n <= bodySize) {
      ok = sendBody(std::string_view(body_).substr(static_cast<size_t>(pos), static_cast<size_t>(n)));
    } else {
      // Past the end of the body, the zeros of size=+N.
      std::string bytes = pos < bodySize ? body_.substr(static_cast<size_t>(pos)) : std::string();
      bytes.append(static_cast<size_t>(n - bytes.size()), '\0');
      ok = sendBody(bytes);
    }
    if (ok) bodyBytes_ += n;
    if (f.bytesPerSecond) platform::sleepMs(50);
  }
  // True when fewer bytes went out than the declared length.
  const bool cut = limit < to - from;
  if (ok && cut && f.dropAfter >= 0 && f.resetAtDrop) {
    // Ends with a reset; serve then finds the socket closed and returns.
    client.closeWithReset();
    return;
  }
  // A plain drop returns without trail or hold, and serve then ends the connection before the
  // declared length.
  if (ok && cut) return;  // dropped: the connection ends here
  if (ok && f.chunked) ok = client.sendAll("0\r\n\r\n", 5);
  // Zeros after the declared body, in pieces of at most 64 KiB: trail=1500000 sends 22 full pieces
  // and one of 58208.
  for (int64_t left = f.trail; ok && left > 0 && !stopping_;) {
    const std::string zeros(static_cast<size_t>(std::min<int64_t>(left, 65536)), '\0');
    ok = client.sendAll(zeros.data(), zeros.size());
    left -= static_cast<int64_t>(zeros.size());
  }
  if (ok && f.hold) holdOpen(client);
}

}  // namespace brevlin::test
