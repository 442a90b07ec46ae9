/*
 * An HTTP/1.0 client over a TCP socket, with the URL, redirect and Content-Range text work it
 * needs and two data sinks: one writes a file, one fills a fixed buffer. Each request clears the
 * last answer, parses and connects in connectTo, sends the text from requestText, and reads the
 * header block into status_ and headers_. A GET then goes through afterGetHeaders, which checks
 * status, redirects, coding and length and streams the body into a DataSink with receiveBody. A
 * POST collects its answer's lines into body_. Every socket wait honours a timeout and stop_, and
 * the hooks onRedirect, onBodyStart, onReceiveProgress and isAborted can steer or cancel the
 * exchange.
 */
#include "net/http_client.h"

#include <algorithm>
#include <cstdint>

#include "brevlin_settings.h"
#include "core/text.h"
#include "framework/work_record.h"
#include "net/http_lines.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/socket.h"

namespace brevlin {

namespace {

// A longer host is refused, a longer path is cut to this length, and a Location value is cut to
// its limit before it becomes a URL.
constexpr size_t kMaxHostChars = 255;
constexpr size_t kMaxPathChars = 260;
constexpr size_t kMaxLocationChars = 255;
// The request line, range line and agent line share one 520-byte buffer.
constexpr size_t kRequestHeadBytes = 519;

// Wire text from program text, unit by unit; a unit above 255 empties it.
std::string toWire(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0xFF) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Answer lines are turned into program text through the platform's ANSI code page conversion.
std::u16string fromWire(std::string_view line) { return platform::fromAnsi(line.data(), line.size()); }

// Only these four statuses are followed; 300, 304, 305 and 308 are not.
bool isRedirectStatus(int status) { return status == 301 || status == 302 || status == 303 || status == 307; }

// A "Location" value as a URL to request: without its surrounding blanks,
// blanks inside percent-encoded. Empty when it holds a line end or another
// control character, which would change the request it goes into.
std::u16string locationUrl(std::u16string_view value) {
  std::u16string v = trim(value);
  std::u16string out;
  out.reserve(v.size());
  for (char16_t c : v) {
    if (c < 0x20 || c == 0x7F) return {};
    // For " /a b.html " the result is "/a%20b.html".
    if (c == u' ')
      out += u"%20";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// ---- sinks ----

int FileSink::open(int mode) {
  // A file left open by an earlier open is closed before the new one is opened.
  file_.close();
  const bool append = mode == kAppend;
  if (!file_.open(path_, platform::Access::Write, platform::ShareRead,
                  append ? platform::Disposition::OpenAlways : platform::Disposition::CreateAlways))
    return -1;
  uint64_t end = 0;
  // In append mode writing starts at the file's current end; if the size or the seek fails, the
  // file is closed again and -1 reported.
  if (append && (!file_.size(end) || !file_.seek(end))) {
    file_.close();
    return -1;
  }
  return 0;
}

void FileSink::seek(uint64_t position) { file_.seek(position); }

uint64_t FileSink::write(const uint8_t* bytes, uint64_t count) {
  if (!file_.isOpen()) return 0;
  // A write is all or nothing: a failed write reports 0 bytes, which the body reader takes as a
  // short write.
  return file_.write(bytes, static_cast<size_t>(count)) ? count : 0;
}

void FileSink::close() { file_.close(); }

// At least one byte, so the terminating zero has a place even for a capacity of 0.
MemorySink::MemorySink(size_t capacity) : buffer_(capacity > 0 ? capacity : 1, '\0') {}

int MemorySink::open(int mode) {
  // Write mode starts over at the buffer's start, append keeps what is there; either way the
  // content is zero-terminated at once.
  if (mode != kAppend) used_ = 0;
  buffer_[used_] = '\0';
  return 0;
}

uint64_t MemorySink::write(const uint8_t* bytes, uint64_t count) {
  // With capacity 10 and used_ 7, space is 2: a write of 5 bytes copies 2 and returns 2, which the
  // body reader sees as a short write.
  const size_t space = buffer_.size() - 1 - used_;  // one byte stays for the terminating zero
  const size_t n = count < space ? static_cast<size_t>(count) : space;
  std::copy(bytes, bytes + n, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
  used_ += n;
  buffer_[used_] = '\0';
  return n;
}

// ---- URL ----

int parseUrl(std::string_view url, ParsedUrl& out) {
  // Reset first, so a failed parse leaves the defaults, with port 0 meaning none was named.
  out = ParsedUrl{};
  std::string u(url);
  std::replace(u.begin(), u.end(), '\\', '/');
  size_t scheme = u.find("://");
  // Without "://" the text from its start is the host; the scheme itself is never checked or kept.
  size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  size_t hostEnd = u.find_first_of("/?%", hostStart);
  if (hostEnd == std::string::npos) hostEnd = u.size();
  std::string_view hostPort(u.data() + hostStart, hostEnd - hostStart);
  size_t colon = hostPort.find(':');
  std::string_view host = hostPort.substr(0, colon);
  if (host.size() > kMaxHostChars) return kHttpHostTooLong;
  if (host.empty()) return kHttpBadUrl;
  if (colon != std::string_view::npos) {
    std::string_view portText = hostPort.substr(colon + 1);
    // At most five digits, so the number cannot overflow before the range check.
    if (portText.empty() || portText.size() > 5) return kHttpBadUrl;
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return kHttpBadUrl;
      port = port * 10 + (c - '0');
    }
    if (port == 0 || port > 65535) return kHttpBadUrl;
    out.port = port;
  }
  out.host.assign(host);
  std::string path = u.substr(hostEnd);
  if (size_t hash = path.find('#'); hash != std::string::npos) path.resize(hash);
  // A long path is cut, not refused.
  if (path.size() > kMaxPathChars) path.resize(kMaxPathChars);
  out.path = std::move(path);
  return kHttpOk;
}

std::u16string resolveLocation(std::u16string_view base, std::u16string_view location) {
  if (location.empty()) return {};
  // An absolute URL: a scheme of letters, digits, "+", "-" or "." before "://".
  if (size_t sep = location.find(u"://"); sep != std::u16string_view::npos && sep > 0) {
    bool scheme = true;
    for (char16_t c : location.substr(0, sep))
      scheme = scheme && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'+' || c == u'-' || c == u'.');
    if (scheme) return std::u16string(location);
  }
  std::u16string b(base);
  std::replace(b.begin(), b.end(), u'\\', u'/');
  std::u16string scheme = u"http";
  size_t hostStart = 0;
  if (size_t sep = b.find(u"://"); sep != std::u16string::npos) {
    scheme = b.substr(0, sep);
    hostStart = sep + 3;
  }
  // The host part ends where the URL parser ends it.
  size_t hostEnd = b.find_first_of(u"/?%", hostStart);
  if (hostEnd == std::u16string::npos) hostEnd = b.size();
  const std::u16string origin = scheme + u"://" + b.substr(hostStart, hostEnd - hostStart);
  std::u16string path = b.substr(hostEnd);
  if (size_t hash = path.find(u'#'); hash != std::u16string::npos) path.resize(hash);
  if (location.starts_with(u"//")) return scheme + u":" + std::u16string(location);
  if (location[0] == u'/') return origin + std::u16string(location);
  if (size_t query = path.find(u'?'); query != std::u16string::npos) path.resize(query);
  if (path.empty() || path[0] != u'/') path.insert(path.begin(), u'/');
  if (location[0] == u'?') return origin + path + std::u16string(location);
  return origin + path.substr(0, path.rfind(u'/') + 1) + std::u16string(location);
}

namespace {

// Decimal digits only, at most 18 of them (no overflow); false otherwise.
bool readNumber(std::u16string_view text, uint64_t& out) {
  // Eighteen digits at most: 999,999,999,999,999,999 fits in both uint64_t and int64_t.
  if (text.empty() || text.size() > 18) return false;
  out = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    out = out * 10 + static_cast<uint64_t>(c - u'0');
  }
  return true;
}

}  // namespace

bool parseContentRange(std::u16string_view value, ContentRange& out) {
  std::u16string v = trim(value);
  // The unit "bytes" in any case, then a space; "bytes 100-199/1000" gives first 100, last 199,
  // total 1000.
  if (v.size() < 6 || asciiLower(std::u16string_view(v).substr(0, 5)) != u"bytes" || v[5] != u' ')
    return false;
  std::u16string_view rest = std::u16string_view(v).substr(6);
  while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
  const size_t dash = rest.find(u'-');
  const size_t slash = rest.find(u'/');
  if (dash == std::u16string_view::npos || slash == std::u16string_view::npos || slash < dash) return false;
  ContentRange r;
  if (!readNumber(rest.substr(0, dash), r.first) ||
      !readNumber(rest.substr(dash + 1, slash - dash - 1), r.last))
    return false;
  if (r.last < r.first) return false;
  std::u16string_view total = rest.substr(slash + 1);
  // A total of "*" leaves r.total at ContentRange's default.
  if (total != u"*") {
    uint64_t t = 0;
    // The last byte must lie inside the total: "0-999/1000" passes, "0-1000/1000" fails.
    if (!readNumber(total, t) || r.last >= t) return false;
    r.total = static_cast<int64_t>(t);
  }
  out = r;
  return true;
}

// ---- client ----

struct HttpClient::Exchange {
  platform::TcpSocket socket;
  LineSplitter lines;
  bool closed = false;                       // the server closed its side
  // request sets this again after the request is sent, so connecting does not count against the
  // answer's deadline.
  uint32_t started = platform::tickCount();  // when the answer's lines began to count
};

HttpClient::HttpClient() { platform::netInit(); }

HttpClient::~HttpClient() = default;

// Default hooks: redirects are refused, progress goes on unless aborted, nothing is aborted and
// every body is accepted.
bool HttpClient::onRedirect(const std::u16string&) { return false; }

bool HttpClient::onReceiveProgress(uint64_t) { return !isAborted(); }

bool HttpClient::isAborted() { return false; }

bool HttpClient::onBodyStart() { return true; }

void HttpClient::addExtraHeader(std::string line) { extraHeaders_.push_back(std::move(line)); }

std::u16string HttpClient::findHeader(std::u16string_view name) const {
  for (const auto& line : headers_) {
    size_t sep = line.find(u": ");
    // Only a name followed by exactly ": " matches, and the whole line is returned, so callers
    // strip the name themselves.
    if (sep == std::u16string::npos || sep != name.size()) continue;
    if (asciiLower(std::u16string_view(line).substr(0, sep)) == asciiLower(name)) return line;
  }
  return {};
}

namespace {

// The value of a header line "Name: value", trimmed.
std::u16string headerValue(const std::u16string& line) {
  const size_t sep = line.find(u':');
  return sep == std::u16string::npos ? std::u16string() : trim(std::u16string_view(line).substr(sep + 1));
}

// The colon must follow the name directly: "Content-Length : 5" does not name the header.
bool namesHeader(const std::u16string& line, std::u16string_view name) {
  const size_t sep = line.find(u':');
  return sep == name.size() && asciiLower(std::u16string_view(line).substr(0, sep)) == asciiLower(name);
}

}  // namespace

// -1 when there is no Content-Length, -2 when a value is not a number or two values differ; "10"
// twice gives 10, "10" and "12" give -2.
int64_t HttpClient::contentLength() const {
  int64_t length = -1;
  // The status line is no header.
  for (size_t i = 1; i < headers_.size(); ++i) {
    if (!namesHeader(headers_[i], u"Content-Length")) continue;
    uint64_t value = 0;
    if (!readNumber(headerValue(headers_[i]), value)) return -2;
    if (length >= 0 && static_cast<uint64_t>(length) != value) return -2;
    length = static_cast<int64_t>(value);
  }
  return length;
}

bool HttpClient::hasCoding() const {
  for (size_t i = 1; i < headers_.size(); ++i) {
    const std::u16string& line = headers_[i];
    if (namesHeader(line, u"Content-Encoding") && !headerValue(line).empty()) return true;
    // "chunked" counts as a coding, and so does an empty value, since only "identity" is exempt.
    if (namesHeader(line, u"Transfer-Encoding") && asciiLower(headerValue(line)) != u"identity") return true;
  }
  return false;
}

int HttpClient::get(const std::u16string& url, DataSink* sink, int64_t rangeStart, int64_t rangeLength) {
  return request(Kind::Get, url, {}, sink, rangeStart, rangeLength);
}

int HttpClient::head(const std::u16string& url) { return request(Kind::Head, url, {}, nullptr, -1, -1); }

int HttpClient::postForm(const std::u16string& url, const std::string& body) {
  return request(Kind::Post, url, body, nullptr, -1, -1);
}

int HttpClient::postForm(const std::u16string& url, const std::u16string& body) {
  // A body holding a unit above 255 becomes empty and is posted as such.
  return postForm(url, toWire(body));
}

int HttpClient::connectTo(const std::string& url8, platform::TcpSocket& socket, std::string& path) {
  if (url8.empty()) return kHttpBadUrl;
  ParsedUrl parsed;
  if (int r = parseUrl(url8, parsed); r != kHttpOk) return r;
  // host_ is kept for the Host line request adds.
  host_ = parsed.host;
  // Every request goes to the port its own URL names, 80 when it names none:
  // nothing carries over from an earlier URL of this object.
  port_ = parsed.port > 0 ? parsed.port : 80;
  path = parsed.path;
  std::string address;
  // Only an IPv4 address is looked up; at most 31 characters of it are kept.
  if (!platform::resolveIPv4(host_, address)) return kHttpUnresolved;
  serverAddress_ = address.substr(0, 31);
  serverAddressText_ = fromLatin1(serverAddress_);
  if (!socket.create()) return kHttpNoSocket;
  switch (socket.connect(serverAddress_, static_cast<uint16_t>(port_), connectTimeoutMs_, stop_)) {
    case platform::ConnectResult::Ok: return kHttpOk;
    case platform::ConnectResult::Timeout: return kHttpConnectTimeout;
    case platform::ConnectResult::Stopped: return kHttpStopped;
    default: return kHttpConnectFailed;
  }
}

std::string HttpClient::requestText(Kind kind, const std::string& path, int64_t rangeStart,
                                    int64_t rangeLength) const {
  std::string head;
  if (kind == Kind::Get) {
    // A GET path beginning with "/" or "%" is sent as it is; any other gets a "/" in front.
    const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '%');
    head = "GET " + std::string(rooted ? "" : "/") + path + " HTTP/1.0\r\n";
    // rangeStart 1000 with rangeLength 500 asks "bytes=1000-1499"; with no length it asks
    // "bytes=1000-"; rangeStart 0 with length 500 asks "bytes=0-499".
    if (rangeStart > 0 || rangeLength > 0) {
      const uint64_t start = rangeStart > 0 ? static_cast<uint64_t>(rangeStart) : 0;
      head += "Range: bytes=" + std::to_string(start) + "-";
      if (rangeLength > 0) head += std::to_string(start + static_cast<uint64_t>(rangeLength) - 1);
      head += "\r\n";
    }
    head += std::string("User-Agent: ") + settings::kUserAgent + "\r\n";
  } else if (kind == Kind::Head) {
    const bool rooted = !path.empty() && path[0] == '/';
    head = "HEAD " + std::string(rooted ? "" : "/") + path + " HTTP/1.0\r\n";
  } else {
    // A POST path is sent unchanged, with no "/" added.
    head = "POST " + path + " HTTP/1.0\r\n";
  }
  if (head.size() > kRequestHeadBytes) head.resize(kRequestHeadBytes);
  for (const auto& line : extraHeaders_) head += line + "\r\n";
  head += "\r\n";
  return head;
}

int HttpClient::request(Kind kind, const std::u16string& url, const std::string& body, DataSink* sink,
                        int64_t rangeStart, int64_t rangeLength) {
  // Cleared before anything can fail, so no result shows an earlier answer's status, headers or
  // lines.
  headers_.clear();
  body_.clear();
  status_ = 0;
  Exchange ex;
  std::string path;
  const std::string url8 = toWire(url);
  if (int r = connectTo(url8, ex.socket, path); r != kHttpOk) return r;

  if (kind == Kind::Post) {
    addExtraHeader("Content-Length: " + std::to_string(body.size()));
    addExtraHeader("Content-Type: application/x-www-form-urlencoded");
  }
  addExtraHeader("Host: " + host_);
  std::string text = requestText(kind, path, rangeStart, rangeLength);
  // The CRLF after the body lies beyond the Content-Length counted above.
  if (kind == Kind::Post) text += body + "\r\n";
  if (!ex.socket.sendAll(text.data(), text.size())) return kHttpSendFailed;
  ex.started = platform::tickCount();

  if (int r = readHeaderBlock(ex); r != kHttpOk) return r;
  switch (kind) {
    case Kind::Get: return afterGetHeaders(ex, sink, rangeStart, url8);
    case Kind::Head:
      // A coded answer's length is the coding's, not the resource's.
      return status_ >= 200 && status_ < 300 && hasCoding() ? kHttpEncoded : kHttpOk;
    // A coded POST answer is not read, since its lines would not be text.
    case Kind::Post: return hasCoding() ? kHttpEncoded : readBodyLines(ex);
  }
  return kHttpFailed;
}

// With a 30000 ms deadline, a 10000 ms receive timeout and 25000 ms spent, the wait lasts at most
// 5000 ms; the unsigned subtraction stays right when the tick count wraps.
int HttpClient::readMore(Exchange& ex) {
  // Each wait lasts at most the receive timeout, and all of them together
  // at most the answer's deadline.
  const uint32_t spent = platform::tickCount() - ex.started;
  if (spent >= answerDeadlineMs_) return kHttpReceiveTimeout;
  switch (ex.socket.waitReadable(std::min(receiveTimeoutMs_, answerDeadlineMs_ - spent), stop_)) {
    case platform::WaitResult::Timeout: return kHttpReceiveTimeout;
    case platform::WaitResult::Error: return kHttpReceiveError;
    case platform::WaitResult::Stopped: return kHttpStopped;
    case platform::WaitResult::Ready: break;
  }
  char block[kBlockBytes];
  int64_t n = ex.socket.receive(block, sizeof block);
  if (n < 0) return kHttpReceiveError;
  // A read of 0 bytes marks the close; the readers then take a last line that had no line end.
  if (n == 0)
    ex.closed = true;
  else
    ex.lines.feed(block, static_cast<size_t>(n));
  return kHttpOk;
}

int HttpClient::readHeaderBlock(Exchange& ex) {
  HeaderBlockReader reader;
  int result = kHttpFailed;
  for (;;) {
    if (isAborted()) {
      result = kHttpStopped;
      break;
    }
    // TookLine loops on, NeedMore reads from the socket, and any other step ends the block as
    // complete or failed.
    HeaderBlockReader::Step step = reader.step(ex.lines, ex.closed);
    if (step == HeaderBlockReader::NeedMore) {
      result = readMore(ex);
      if (result != kHttpOk) break;
    } else if (step != HeaderBlockReader::TookLine) {
      result = step == HeaderBlockReader::Complete ? kHttpOk : kHttpFailed;
      break;
    }
  }
  // What arrived stays readable, also after a failure.
  status_ = reader.status();
  for (const auto& line : reader.lines()) headers_.push_back(fromWire(line));
  return result;
}

int HttpClient::afterGetHeaders(Exchange& ex, DataSink* sink, int64_t rangeStart, const std::string& url8) {
  std::u16string joined;
  // All lines, the status line first, are logged comma-separated together with the server's
  // address.
  for (size_t i = 0; i < headers_.size(); ++i) joined += (i ? u", " : u"") + headers_[i];
  logWork(WorkRecord(kWorkDownload).set(kFieldAnswer, joined).set(kFieldIp, serverAddressText_));

  if (status_ >= 300 && status_ < 400) {
    std::u16string line = findHeader(u"Location");
    // The sink is never opened here.
    if (line.empty()) return kHttpOk;  // nothing to follow, no body read
    if (isRedirectStatus(status_)) {
      // A relative location names a place on the server that answered.
      const std::u16string value = locationUrl(line.substr(line.find(u' ') + 1).substr(0, kMaxLocationChars));
      if (value.empty()) return kHttpFailed;
      // The location is resolved against the URL that was requested; kHttpOk is returned only when
      // onRedirect accepts it.
      if (onRedirect(resolveLocation(fromLatin1(url8), value))) return kHttpOk;
    }
    // The page that comes with a redirect not taken is never file content.
    return kHttpFailed;
  }
  if (status_ >= 400) return kHttpFailed;
  // A 200 answer to a range request starts at byte 0, so appending it at rangeStart would put the
  // wrong bytes there.
  if (status_ == 200 && rangeStart > 0) return kHttpRangeIgnored;
  if (!sink) return kHttpFailed;
  // Chunk-size lines or compressed bytes are never the file's bytes.
  if (hasCoding()) return kHttpEncoded;
  // Where the body ends: a 206 at its range's end, else at its length.
  int64_t declared = contentLength();
  if (declared == -2) return kHttpFailed;
  if (status_ == 206) {
    const std::u16string line = findHeader(u"Content-Range");
    ContentRange range;
    // "bytes 100-199/1000" gives a span of 100; a Content-Length of 90 beside it fails. Without a
    // readable Content-Range the Content-Length stays the limit.
    if (!line.empty() && parseContentRange(headerValue(line), range)) {
      const uint64_t span = range.last - range.first + 1;
      if (declared >= 0 && static_cast<uint64_t>(declared) != span) return kHttpFailed;
      declared = static_cast<int64_t>(span);
    }
  }
  if (!onBodyStart()) return kHttpFailed;
  return receiveBody(ex, *sink, rangeStart, declared);
}

int HttpClient::receiveBody(Exchange& ex, DataSink& sink, int64_t rangeStart, int64_t declared) {
  const bool ranged = rangeStart > 0;
  // A ranged body is appended at rangeStart, and counting from rangeStart makes progress report
  // the file's whole size so far.
  if (sink.open(ranged ? DataSink::kAppend : DataSink::kWrite) != 0) return kHttpSinkOpenFailed;
  uint64_t count = 0;
  if (ranged) {
    sink.seek(static_cast<uint64_t>(rangeStart));
    count = static_cast<uint64_t>(rangeStart);
  }
  auto deliver = [&](const char* data, size_t n) -> int {
    // A short write fails the whole body.
    if (sink.write(reinterpret_cast<const uint8_t*>(data), n) < n) return kHttpSinkShortWrite;
    count += n;
    return onReceiveProgress(count) ? kHttpOk : kHttpStopped;
  };
  int result = kHttpOk;
  // The body's bytes still to come; what follows them is never taken.
  uint64_t left = declared >= 0 ? static_cast<uint64_t>(declared) : UINT64_MAX;
  // Body bytes that came in with the header block go first.
  std::string early = ex.lines.takeRest();
  if (early.size() > left) early.resize(static_cast<size_t>(left));
  left -= early.size();
  for (size_t at = 0; at < early.size() && result == kHttpOk; at += kBlockBytes)
    result = deliver(early.data() + at, std::min(kBlockBytes, early.size() - at));
  char small[kBlockBytes];
  char* block = small;
  size_t blockBytes = kBlockBytes;
  // A larger block lives in bodyBlock_, kept between requests and allocated again only when its
  // size changes.
  if (bodyBlockBytes_ > kBlockBytes) {
    if (bodyBlock_.size() != bodyBlockBytes_) bodyBlock_.assign(bodyBlockBytes_, '\0');
    block = bodyBlock_.data();
    blockBytes = bodyBlock_.size();
  }
  while (result == kHttpOk && !ex.closed && left > 0) {
    if (isAborted()) {
      result = kHttpStopped;
      break;
    }
    // Each wait here uses the receive timeout only; no overall deadline applies to the body.
    platform::WaitResult w = ex.socket.waitReadable(receiveTimeoutMs_, stop_);
    if (w != platform::WaitResult::Ready) {
      result = w == platform::WaitResult::Timeout   ? kHttpReceiveTimeout
               : w == platform::WaitResult::Stopped ? kHttpStopped
                                                    : kHttpReceiveError;
      break;
    }
    uint64_t roomBytes = 0;
    // A sink that offers room gets the bytes received straight into it, and commitRoom is called
    // every time, with 0 when nothing arrived.
    if (uint8_t* room = sink.receiveRoom(roomBytes)) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>({roomBytes, left, SIZE_MAX}));
      // No room (want 0) counts as a receive error.
      const int64_t n = want > 0 ? ex.socket.receive(room, want) : -1;
      const uint64_t got = n > 0 ? static_cast<uint64_t>(n) : 0;
      const uint64_t taken = sink.commitRoom(got);
      if (n < 0) {
        result = kHttpReceiveError;
      } else if (n == 0) {
        ex.closed = true;
      } else if (taken < got) {
        result = kHttpSinkShortWrite;
      } else {
        count += got;
        left -= got;
        result = onReceiveProgress(count) ? kHttpOk : kHttpStopped;
      }
      continue;
    }
    int64_t n = ex.socket.receive(block, static_cast<size_t>(std::min<uint64_t>(blockBytes, left)));
    if (n < 0) {
      result = kHttpReceiveError;
    } else if (n == 0) {
      ex.closed = true;
    } else {
      left -= static_cast<uint64_t>(n);
      result = deliver(block, static_cast<size_t>(n));
    }
  }
  sink.close();
  // The server closed: the body is complete when it had no declared length,
  // cut short when some of it never came.
  if (result == kHttpOk && declared >= 0 && left > 0) result = kHttpTruncated;
  return result;
}

// Lines longer than kMaxLineBytes come in pieces that are joined, and all lines together may hold
// at most kMaxBodyLinesBytes.
int HttpClient::readBodyLines(Exchange& ex) {
  std::string line;
  size_t taken = 0;
  for (;;) {
    if (isAborted()) return kHttpStopped;
    std::string piece;
    bool cut = false;
    while (!ex.lines.take(piece, kMaxLineBytes, cut)) {
      if (ex.closed) {
        // At the close the last line, which needs no line end, is taken, and an empty one is not
        // stored.
        if (ex.lines.takeLast(piece)) line += piece;
        if (taken + piece.size() > kMaxBodyLinesBytes) return kHttpFailed;
        if (!line.empty()) body_.push_back(fromWire(withoutLineEnd(line)));
        return kHttpOk;
      }
      if (int r = readMore(ex); r != kHttpOk) return r;
    }
    // An answer is a few lines; one that goes on and on is no answer.
    taken += piece.size();
    if (taken > kMaxBodyLinesBytes) return kHttpFailed;
    line += piece;
    if (cut) continue;  // a line longer than one read is joined to the next piece
    body_.push_back(fromWire(withoutLineEnd(line)));
    line.clear();
  }
}

}  // namespace brevlin
