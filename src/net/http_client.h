// The HTTP/1.0 client: one IPv4 connection per request, one request, the
// answer read until the server closes. GET (optionally ranged) into a data
// sink, HEAD, and form POST whose answer body is kept as lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace brevlin {

namespace platform {
class StopSignal;
class TcpSocket;
}  // namespace platform
class LineSplitter;

// Result codes of every request; 0 is success.
enum HttpResult : int {
  kHttpOk = 0,
  kHttpFailed = 1,  // GET: status >= 400, no sink, a redirect not taken; any: bad header block
  kHttpSendFailed = 4,
  kHttpConnectTimeout = 5,
  kHttpRangeIgnored = 11,  // a range from above 0 answered with 200
  kHttpNoSocket = 17,
  kHttpConnectFailed = 19,  // refused or failed
  kHttpReceiveTimeout = 20,
  kHttpReceiveError = 21,
  kHttpTruncated = 22,  // the server closed before the body's declared length
  kHttpEncoded = 23,    // a Transfer-Encoding or Content-Encoding: the bytes are not the resource's
  kHttpBadUrl = 45,
  kHttpSinkOpenFailed = 81,
  kHttpSinkShortWrite = 83,
  kHttpStopped = 98,  // onReceiveProgress said no, isAborted(), or the stop signal
  kHttpUnresolved = 100,
  kHttpHostTooLong = 105,
};

// Where a GET body goes.
class DataSink {
 public:
  enum Mode { kWrite = 1, kAppend = 2 };
  virtual ~DataSink() = default;
  // 0, or -1 for failure.
  virtual int open(int mode) = 0;
  virtual void seek(uint64_t position) = 0;
  // The number of bytes taken.
  virtual uint64_t write(const uint8_t* bytes, uint64_t count) = 0;
  virtual void close() = 0;
  // Optional: memory of the sink's own where the client may receive the next
  // body bytes directly, with no copy; `size` gets its length. Null (the
  // default): the client reads into a block of its own and calls write().
  virtual uint8_t* receiveRoom(uint64_t& size) {
    size = 0;
    return nullptr;
  }
  // After a receiveRoom that gave memory: `count` bytes (0 for none) were
  // received into it; the number taken, as write() answers.
  virtual uint64_t commitRoom(uint64_t count) { return count; }
};

// Write mode creates or truncates the file; append mode opens or creates it
// and writes at its end (a later seek() moves the writing position).
class FileSink : public DataSink {
 public:
  explicit FileSink(std::u16string path) : path_(std::move(path)) {}
  int open(int mode) override;
  void seek(uint64_t position) override;
  uint64_t write(const uint8_t* bytes, uint64_t count) override;
  void close() override;

 private:
  std::u16string path_;
  platform::File file_;
};

// A buffer of fixed capacity: what arrived, followed by a zero byte. A write
// that does not fit is cut to the space left.
class MemorySink : public DataSink {
 public:
  explicit MemorySink(size_t capacity = 1024);
  int open(int mode) override;
  void seek(uint64_t) override {}
  uint64_t write(const uint8_t* bytes, uint64_t count) override;
  void close() override {}

  const char* data() const { return buffer_.data(); }
  size_t size() const { return used_; }
  std::string_view text() const { return {buffer_.data(), used_}; }

 private:
  std::vector<char> buffer_;
  size_t used_ = 0;
};

// The parts of a URL as the client reads them.
struct ParsedUrl {
  std::string host;
  int port = -1;     // -1: the URL names none
  std::string path;  // without the fragment, at most 260 characters
};
// HttpResult of the parse: 0, kHttpBadUrl or kHttpHostTooLong.
int parseUrl(std::string_view url, ParsedUrl& out);

// The whole URL a "Location" value names, read against the URL that was
// answered with it: an absolute URL stays as it is; "//host/p" takes the
// answered URL's scheme; "/p" keeps its scheme, host and port; "?q" also
// its path; any other relative reference replaces the last segment of its
// path. An answered URL without a scheme counts as "http".
std::u16string resolveLocation(std::u16string_view base, std::u16string_view location);

// The value of a "Content-Range" header of a 206 answer: "bytes F-L/T" or
// "bytes F-L/*" (total unknown: -1). False for anything else, and for
// L < F or L >= T.
struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  int64_t total = -1;
};
bool parseContentRange(std::u16string_view value, ContentRange& out);

class HttpClient {
 public:
  static constexpr uint32_t kDefaultConnectTimeoutMs = 5000;
  static constexpr uint32_t kDefaultReceiveTimeoutMs = 50000;
  static constexpr size_t kMaxLineBytes = 521;
  static constexpr size_t kBlockBytes = 4096;
  // The most a POST answer's body lines may hold; a longer answer fails with 1.
  static constexpr size_t kMaxBodyLinesBytes = 1048576;
  // The whole header block, and a POST answer's body lines, must arrive
  // within this, however the bytes trickle in.
  static constexpr uint32_t kDefaultAnswerDeadlineMs = 50000;

  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // rangeStart / rangeLength: -1 when not given.
  int get(const std::u16string& url, DataSink* sink, int64_t rangeStart = -1, int64_t rangeLength = -1);
  int head(const std::u16string& url);
  int postForm(const std::u16string& url, const std::string& body);
  // The body as text: units above 255 make it empty (sent with length 0).
  int postForm(const std::u16string& url, const std::u16string& body);

  int statusCode() const { return status_; }
  const std::vector<std::u16string>& headerLines() const { return headers_; }
  const std::vector<std::u16string>& bodyLines() const { return body_; }
  const std::u16string& serverAddress() const { return serverAddressText_; }
  const std::string& hostName() const { return host_; }
  int port() const { return port_; }
  // The first header line whose name (before the first ": ") equals name,
  // without regard to case; empty when none.
  std::u16string findHeader(std::u16string_view name) const;
  // The answer's Content-Length: -1 when it names none; -2 when a value is
  // not a number or two lines disagree (no length can be trusted then).
  int64_t contentLength() const;
  // True when the answer names a Transfer-Encoding other than identity, or
  // any Content-Encoding: its body is not the resource's bytes as they are.
  bool hasCoding() const;

  // Lines sent after the request line, each without its CR LF.
  void addExtraHeader(std::string line);
  void clearExtraHeaders() { extraHeaders_.clear(); }
  const std::vector<std::string>& extraHeaders() const { return extraHeaders_; }

  void setConnectTimeoutMs(uint32_t ms) { connectTimeoutMs_ = ms; }
  void setReceiveTimeoutMs(uint32_t ms) { receiveTimeoutMs_ = ms; }
  void setAnswerDeadlineMs(uint32_t ms) { answerDeadlineMs_ = ms; }
  // The most a GET body read takes from the socket at once, and so the most
  // one write() to the sink carries (kBlockBytes unless set; at least that).
  // A bulk reader sets a large one: fewer reads per byte.
  void setBodyBlockBytes(size_t bytes) { bodyBlockBytes_ = bytes < kBlockBytes ? kBlockBytes : bytes; }
  // Another thread stops the signal together with what isAborted() reads: a
  // request waiting for the connection or for the server's next bytes then
  // ends at once with 98, however silent the server is. Null: none.
  void setStopSignal(platform::StopSignal* stop) { stop_ = stop; }

  // Hooks.
  // A 301, 302, 303 or 307 answer to GET with a Location; true: taken.
  virtual bool onRedirect(const std::u16string& location);
  // After each body block went to the sink; `received` counts from byte 0 of
  // the resource. False stops the request with 98.
  virtual bool onReceiveProgress(uint64_t received);
  // Asked before each line and block is read.
  virtual bool isAborted();
  // A GET answer whose body is about to go to the sink, its header lines
  // read; false fails the request with 1 before the sink sees a byte. The
  // body is read up to its declared length (a 206's Content-Range, else its
  // Content-Length) and no further; without one, until the server closes.
  virtual bool onBodyStart();

 private:
  enum class Kind { Get, Head, Post };
  struct Exchange;

  int request(Kind kind, const std::u16string& url, const std::string& body, DataSink* sink,
              int64_t rangeStart, int64_t rangeLength);
  int connectTo(const std::string& url8, platform::TcpSocket& socket, std::string& path);
  int afterGetHeaders(Exchange& ex, DataSink* sink, int64_t rangeStart, const std::string& url8);
  std::string requestText(Kind kind, const std::string& path, int64_t rangeStart, int64_t rangeLength) const;
  int readMore(Exchange& ex);
  int readHeaderBlock(Exchange& ex);
  int readBodyLines(Exchange& ex);
  int receiveBody(Exchange& ex, DataSink& sink, int64_t rangeStart, int64_t declared);

  std::string host_;
  std::string serverAddress_;
  std::u16string serverAddressText_;
  int port_ = 80;
  uint32_t connectTimeoutMs_ = kDefaultConnectTimeoutMs;
  uint32_t receiveTimeoutMs_ = kDefaultReceiveTimeoutMs;
  uint32_t answerDeadlineMs_ = kDefaultAnswerDeadlineMs;
  size_t bodyBlockBytes_ = kBlockBytes;
  platform::StopSignal* stop_ = nullptr;
  std::vector<char> bodyBlock_;  // the large body block, kept between requests
  std::vector<std::string> extraHeaders_;
  std::vector<std::u16string> headers_;
  std::vector<std::u16string> body_;
  int status_ = 0;
};

}  // namespace brevlin
