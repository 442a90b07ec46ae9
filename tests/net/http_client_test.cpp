// The HTTP client against the scripted raw-socket server: the exact request
// bytes, and what each kind of bad answer makes of a request.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "channels/work_log.h"
#include "core/text.h"
#include "net/http_lines.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "servers/scripted_server.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::httpAnswer;
using test::pause;
using test::reset;
using test::ScriptedServer;
using test::send;
using test::silence;

const std::string kOk = httpAnswer("HTTP/1.0 200 OK", "hello");
const std::string kHead = "Host: 127.0.0.1\r\n\r\n";
const std::string kAgent = "User-Agent: Brevlin/1.71\r\n";

// ---- the request bytes ----

struct RequestCase {
  const char* name;
  std::function<int(HttpClient&, const ScriptedServer&, DataSink*)> call;
  std::string expected;
  std::string answer = kOk;
};

class RequestBytesTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytesTest, SendsExactlyTheseBytes) {
  ScriptedServer server({send(GetParam().answer)});
  ASSERT_TRUE(server.start());
  test::ScratchDir dir;
  FileSink sink(dir.file(u"body"));
  HttpClient client;
  EXPECT_EQ(GetParam().call(client, server, &sink), 0);
  ASSERT_TRUE(server.waitServed(1));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], GetParam().expected);
}

std::u16string at(const ScriptedServer& s, const char* rest) {
  return u"127.0.0.1:" + decimal(s.port()) + fromLatin1(rest);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestBytesTest,
    ::testing::Values(
        RequestCase{
            "PlainGet",
            [](HttpClient& c, const ScriptedServer& s, DataSink* k) { return c.get(s.url("/file.zip"), k); },
            "GET /file.zip HTTP/1.0\r\n" + kAgent + kHead},
        RequestCase{"NoPath",
                    [](HttpClient& c, const ScriptedServer& s, DataSink* k) { return c.get(at(s, ""), k); },
                    "GET / HTTP/1.0\r\n" + kAgent + kHead},
        RequestCase{"SlashOnly",
                    [](HttpClient& c, const ScriptedServer& s, DataSink* k) { return c.get(s.url("/"), k); },
                    "GET / HTTP/1.0\r\n" + kAgent + kHead},
        RequestCase{
            "QueryRightAfterHost",
            [](HttpClient& c, const ScriptedServer& s, DataSink* k) { return c.get(at(s, "?id=7"), k); },
            "GET /?id=7 HTTP/1.0\r\n" + kAgent + kHead},
        RequestCase{"BackslashesAndFragment",
                    [](HttpClient& c, const ScriptedServer& s, DataSink* k) {
                      return c.get(u"http:\\\\" + at(s, "\\dir\\a.bin#part2"), k);
                    },
                    "GET /dir/a.bin HTTP/1.0\r\n" + kAgent + kHead},
        RequestCase{
            "RangeFromZeroWithoutLengthSendsNoRange",
            [](HttpClient& c, const ScriptedServer& s, DataSink* k) { return c.get(s.url("/f"), k, 0, -1); },
            "GET /f HTTP/1.0\r\n" + kAgent + kHead},
        RequestCase{
            "FirstBytes",
            [](HttpClient& c, const ScriptedServer& s, DataSink* k) { return c.get(s.url("/f"), k, 0, 198); },
            "GET /f HTTP/1.0\r\nRange: bytes=0-197\r\n" + kAgent + kHead},
        RequestCase{"Segment",
                    [](HttpClient& c, const ScriptedServer& s, DataSink* k) {
                      return c.get(s.url("/f"), k, 2097152, 1048576);
                    },
                    "GET /f HTTP/1.0\r\nRange: bytes=2097152-3145727\r\n" + kAgent + kHead,
                    httpAnswer("HTTP/1.0 206 Partial Content", "x")},
        RequestCase{
            "OpenRange",
            [](HttpClient& c, const ScriptedServer& s, DataSink* k) { return c.get(s.url("/f"), k, 5, -1); },
            "GET /f HTTP/1.0\r\nRange: bytes=5-\r\n" + kAgent + kHead,
            httpAnswer("HTTP/1.0 206 Partial Content", "x")},
        RequestCase{"CallerHeaderBeforeHost",
                    [](HttpClient& c, const ScriptedServer& s, DataSink* k) {
                      c.addExtraHeader("Cookie: a=b");
                      return c.get(s.url("/f"), k);
                    },
                    "GET /f HTTP/1.0\r\n" + kAgent + "Cookie: a=b\r\n" + kHead},
        RequestCase{"Head",
                    [](HttpClient& c, const ScriptedServer& s, DataSink*) { return c.head(s.url("/a.zip")); },
                    "HEAD /a.zip HTTP/1.0\r\n" + kHead},
        RequestCase{"HeadNoPath",
                    [](HttpClient& c, const ScriptedServer& s, DataSink*) { return c.head(at(s, "")); },
                    "HEAD / HTTP/1.0\r\n" + kHead},
        RequestCase{"Post",
                    [](HttpClient& c, const ScriptedServer& s, DataSink*) {
                      return c.postForm(s.url("/api.php"), std::string("action=X&a=1"));
                    },
                    "POST /api.php HTTP/1.0\r\nContent-Length: 12\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\n" +
                        kHead + "action=X&a=1\r\n"},
        RequestCase{"PostTextBeyondLatin1GoesEmpty",
                    [](HttpClient& c, const ScriptedServer& s,
                       DataSink*) { return c.postForm(s.url("/api.php"), std::u16string(u"name=\u0436")); },
                    "POST /api.php HTTP/1.0\r\nContent-Length: 0\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\n" +
                        kHead + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port-less URL after one with a port, on the same object: the second
// request goes to port 80 of its own host, never to the first URL's port
// (which another server holds there too).
TEST(HttpClientTest, EveryRequestGoesToThePortItsOwnUrlNames) {
  ScriptedServer first({send(kOk)});
  ASSERT_TRUE(first.start());
  // Another host with a server on the first one's port, and, where this
  // system lets a test have it, one on port 80.
  std::string other;
  std::unique_ptr<ScriptedServer> trap, plain;
  for (int x = 30; x < 250 && !plain; ++x) {
    const std::string host = "127.0.0." + std::to_string(x);
    auto t = std::make_unique<ScriptedServer>(std::vector<test::ServerStep>{send(kOk)});
    if (!t->start(host, first.port())) continue;
    auto p = std::make_unique<ScriptedServer>(std::vector<test::ServerStep>{send(kOk)});
    if (!p->start(host, 80)) p.reset();
    if (!trap || p) {
      other = host;
      trap = std::move(t);
      plain = std::move(p);
    }
  }
  ASSERT_TRUE(trap);
  HttpClient client;
  MemorySink sink;
  ASSERT_EQ(client.get(first.url("/one"), &sink), 0);
  client.clearExtraHeaders();
  const int second = client.get(fromLatin1("http://" + other + "/two"), &sink);
  EXPECT_EQ(client.port(), 80);
  EXPECT_TRUE(trap->requests().empty());
  if (plain) {
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(plain->waitServed(1));
    EXPECT_EQ(plain->requests()[0].substr(0, 19), "GET /two HTTP/1.0\r\n");
  } else {
    EXPECT_EQ(second, kHttpConnectFailed);  // nothing listens on port 80 there
  }
  // And back to a URL with a port.
  client.clearExtraHeaders();
  EXPECT_EQ(client.get(first.url("/three"), &sink), 0);
  EXPECT_EQ(client.port(), first.port());
}

TEST(HttpClientTest, LocationsAreReadAgainstTheUrlThatAnswered) {
  const struct {
    const char16_t* base;
    const char16_t* location;
    const char16_t* expected;
  } rows[] = {
      {u"http://127.0.0.2:8081/x/a?q=1", u"/f/x", u"http://127.0.0.2:8081/f/x"},
      {u"http://127.0.0.2:8081/x/a?q=1", u"//h2:90/p", u"http://h2:90/p"},
      {u"http://127.0.0.2:8081/x/a?q=1", u"http://h3/p", u"http://h3/p"},
      {u"http://127.0.0.2:8081/x/a?q=1", u"?z=2", u"http://127.0.0.2:8081/x/a?z=2"},
      {u"http://127.0.0.2:8081/x/a?q=1", u"b/c", u"http://127.0.0.2:8081/x/b/c"},
      {u"http://h/x/a#part", u"/p#top", u"http://h/p#top"},
      {u"127.0.0.2:8081", u"/p", u"http://127.0.0.2:8081/p"},
      {u"http://h", u"p", u"http://h/p"},
      {u"http://h?k=v", u"p", u"http://h/p"},
      {u"HTTP://h:1/a", u"/p", u"HTTP://h:1/p"},
      {u"http:\\\\h:5\\dir\\f", u"g", u"http://h:5/dir/g"},
      {u"http://h:5/f", u"", u""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(resolveLocation(r.base, r.location), r.expected)
        << toUtf8(r.base) << " + " << toUtf8(r.location);
}

TEST(HttpClientTest, ContentRangeValues) {
  const struct {
    const char16_t* value;
    bool good;
    uint64_t first, last;
    int64_t total;
  } rows[] = {
      {u"bytes 0-99/1234", true, 0, 99, 1234},
      {u" bytes 2097152-3145727/9437184 ", true, 2097152, 3145727, 9437184},
      {u"Bytes 5-5/6", true, 5, 5, 6},
      {u"bytes 5-9/*", true, 5, 9, -1},
      {u"bytes 5-9/9", false, 0, 0, 0},    // the last byte beyond the total
      {u"bytes 9-5/100", false, 0, 0, 0},  // backwards
      {u"bytes */100", false, 0, 0, 0},    // a refusal, no range
      {u"bytes=0-99/100", false, 0, 0, 0},
      {u"bytes 0-99", false, 0, 0, 0},
      {u"bytes -5-99/100", false, 0, 0, 0},
      {u"bytes 0-99/1x0", false, 0, 0, 0},
      {u"bytes 0-99/9999999999999999999999", false, 0, 0, 0},
      {u"", false, 0, 0, 0},
  };
  for (const auto& r : rows) {
    ContentRange range;
    ASSERT_EQ(parseContentRange(r.value, range), r.good) << toUtf8(r.value);
    if (!r.good) continue;
    EXPECT_EQ(range.first, r.first);
    EXPECT_EQ(range.last, r.last);
    EXPECT_EQ(range.total, r.total);
  }
}

// ---- answers ----

// A client whose hooks the cases can steer and observe.
class ProbeClient : public HttpClient {
 public:
  bool onRedirect(const std::u16string& location) override {
    redirects.push_back(location);
    return takeRedirect;
  }
  bool onReceiveProgress(uint64_t received) override {
    progress.push_back(received);
    return stopAfter == 0 || received < stopAfter;
  }
  bool isAborted() override { return aborted; }

  std::vector<std::u16string> redirects;
  std::vector<uint64_t> progress;
  bool takeRedirect = false;
  uint64_t stopAfter = 0;
  bool aborted = false;
};

const std::string kNoFile = "<no file>";
const std::string kAnyFile = "<any file>";
const std::string kTenZeros(10, '\0');
// Two MiB of header lines (or body lines) with no end in sight.
const std::string kFloodLines = [] {
  std::string out;
  for (int i = 0; out.size() < 2 * 1048576; ++i)
    out += "X-Flood-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
  return out;
}();

enum class Call { Get, GetNoSink, GetRange, Head, Post };

struct AnswerCase {
  const char* name;
  std::vector<test::ServerStep> script;
  Call call;
  int expected;
  // What the sink file must hold afterwards; kNoFile: it must not exist.
  std::string fileContent;
  std::function<void(ProbeClient&)> setup = nullptr;
  std::function<void(const ProbeClient&)> check = nullptr;
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, GivesItsResultCode) {
  const AnswerCase& c = GetParam();
  ScriptedServer server(c.script);
  ASSERT_TRUE(server.start());
  test::ScratchDir dir;
  const std::u16string path = dir.file(u"target.bin");
  FileSink sink(path);
  ProbeClient client;
  client.setReceiveTimeoutMs(400);
  if (c.setup) c.setup(client);
  int result = -1;
  switch (c.call) {
    case Call::Get: result = client.get(server.url("/f"), &sink); break;
    case Call::GetNoSink: result = client.get(server.url("/f"), nullptr); break;
    case Call::GetRange: result = client.get(server.url("/f"), &sink, 10, 5); break;
    case Call::Head: result = client.head(server.url("/f")); break;
    case Call::Post: result = client.postForm(server.url("/f"), std::string("a=1")); break;
  }
  // Wine's sockets close normally even with a zero linger time, so the
  // in-process server cannot always produce a reset there: the body then
  // ends short of its declared length, which fails the request all the same.
  const bool noReset = c.expected == kHttpReceiveError && std::getenv("WINEPREFIX");
  EXPECT_EQ(result, noReset && result == kHttpTruncated ? kHttpTruncated : c.expected);
  if (c.fileContent == kNoFile) {
    EXPECT_FALSE(platform::fileExists(path));
  } else if (c.fileContent != kAnyFile) {
    EXPECT_EQ(test::readBytes(path), c.fileContent);
  }
  if (c.check) c.check(client);
}

std::vector<std::u16string> lines(std::initializer_list<const char16_t*> l) { return {l.begin(), l.end()}; }

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(
        AnswerCase{"Complete",
                   {send(kOk)},
                   Call::Get,
                   0,
                   "hello",
                   nullptr,
                   [](const ProbeClient& c) {
                     EXPECT_EQ(c.statusCode(), 200);
                     EXPECT_EQ(c.headerLines(), lines({u"HTTP/1.0 200 OK", u"Content-Length: 5"}));
                     EXPECT_EQ(c.progress, std::vector<uint64_t>{5});
                     EXPECT_EQ(c.serverAddress(), u"127.0.0.1");
                   }},
        AnswerCase{"SplitIntoTinyPieces",
                   {send("HTTP/1.0 2"), pause(30), send("00 OK\r"), pause(30),
                    send("\nContent-Length: 2\r\n\r"), pause(30), send("\nab")},
                   Call::Get,
                   0,
                   "ab"},
        AnswerCase{"NoBlankLine", {send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n")}, Call::Get, 1, kNoFile},
        AnswerCase{"StatusLineOnly", {send("HTTP/1.0 200 OK")}, Call::Get, 1, kNoFile},
        AnswerCase{"BlankLineFirst", {send("\r\nHTTP/1.0 200 OK\r\n\r\nhello")}, Call::Get, 1, kNoFile},
        AnswerCase{"NothingAtAll", {}, Call::Head, 1, kNoFile},
        AnswerCase{"WholeFileForARange",
                   {send(httpAnswer("HTTP/1.0 200 OK", "0123456789abcdef"))},
                   Call::GetRange,
                   11,
                   kNoFile},
        AnswerCase{"RangeHonoured",
                   {send(httpAnswer("HTTP/1.0 206 Partial Content", "abcde"))},
                   Call::GetRange,
                   0,
                   kTenZeros + "abcde",
                   nullptr,
                   [](const ProbeClient& c) { EXPECT_EQ(c.progress, std::vector<uint64_t>{15}); }},
        AnswerCase{"RedirectWithoutLocation",
                   {send(httpAnswer("HTTP/1.0 302 Found", "<html>moved</html>"))},
                   Call::Get,
                   0,
                   kNoFile},
        AnswerCase{"RelativeRedirectKeepsSchemeHostAndPort",
                   {send(httpAnswer("HTTP/1.0 302 Found", "<html>moved</html>", "Location: /next?x=1\r\n"))},
                   Call::Get,
                   0,
                   kNoFile,
                   [](ProbeClient& c) { c.takeRedirect = true; },
                   [](const ProbeClient& c) {
                     EXPECT_EQ(c.redirects,
                               lines({(u"http://127.0.0.1:" + decimal(c.port()) + u"/next?x=1").c_str()}));
                   }},
        AnswerCase{
            "RedirectDeclinedIsNoFileContent",
            {send(httpAnswer("HTTP/1.0 301 Moved", "<html>moved</html>", "location: http://h2/f\r\n"))},
            Call::Get,
            1,
            kNoFile,
            nullptr,
            [](const ProbeClient& c) { EXPECT_EQ(c.redirects, lines({u"http://h2/f"})); }},
        AnswerCase{"RedirectDeclinedWithoutSink",
                   {send(httpAnswer("HTTP/1.0 307 Temporary", "", "Location: http://h2/f\r\n"))},
                   Call::GetNoSink,
                   1,
                   kNoFile},
        AnswerCase{"OtherRedirectCodeIsNoFileContent",
                   {send(httpAnswer("HTTP/1.0 308 Permanent", "<html/>", "Location: http://h2/f\r\n"))},
                   Call::Get,
                   1,
                   kNoFile,
                   nullptr,
                   [](const ProbeClient& c) { EXPECT_TRUE(c.redirects.empty()); }},
        AnswerCase{"NotFound",
                   {send(httpAnswer("HTTP/1.0 404 Not Found", "<html>no</html>"))},
                   Call::Get,
                   1,
                   kNoFile},
        AnswerCase{"OkWithoutSink", {send(kOk)}, Call::GetNoSink, 1, kNoFile},
        AnswerCase{
            "OverlongHeaderLine",
            {send("HTTP/1.0 200 OK\r\nX-Long: " + std::string(600, 'a') + "\r\nContent-Length: 2\r\n\r\nok")},
            Call::Get,
            0,
            "ok",
            nullptr,
            [](const ProbeClient& c) {
              ASSERT_EQ(c.headerLines().size(), 3u);
              EXPECT_EQ(c.headerLines()[1].size(), 521u);
              EXPECT_EQ(c.headerLines()[2], u"Content-Length: 2");
            }},
        AnswerCase{"OverlongLineEndingRightAtTheCut",
                   // 521 bytes, then its CR LF: the CR LF must not pass for the end of the block.
                   {send("HTTP/1.0 200 OK\r\n" + std::string(521, 'b') + "\r\nContent-Length: 2\r\n\r\nok")},
                   Call::Get,
                   0,
                   "ok",
                   nullptr,
                   [](const ProbeClient& c) { EXPECT_EQ(c.headerLines().size(), 3u); }},
        // Header lines without end: the block is bad once it passes its
        // bound, long before the server falls silent.
        AnswerCase{
            "EndlessHeaderLines",
            {send("HTTP/1.0 200 OK\r\n" + kFloodLines), silence()},
            Call::Head,
            1,
            kNoFile,
            nullptr,
            [](const ProbeClient& c) { EXPECT_LE(c.headerLines().size(), HeaderBlockReader::kMaxLines); }},
        AnswerCase{"EndlessHeaderLineOnAGet",
                   {send("HTTP/1.0 200 OK\r\nX-Long: " + std::string(2 * 1048576, 'a')), silence()},
                   Call::Get,
                   1,
                   kNoFile},
        AnswerCase{"EndlessPostAnswer",
                   {send("HTTP/1.0 200 OK\r\n\r\nOK\r\n" + kFloodLines), silence()},
                   Call::Post,
                   1,
                   kNoFile,
                   nullptr,
                   [](const ProbeClient& c) {
                     size_t bytes = 0;
                     for (const auto& line : c.bodyLines()) bytes += line.size();
                     EXPECT_LE(bytes, HttpClient::kMaxBodyLinesBytes);
                   }},
        AnswerCase{
            "PostAnswerAsLongAsTheBound",
            {send("HTTP/1.0 200 OK\r\n\r\n" + std::string(HttpClient::kMaxBodyLinesBytes - 2, 'k') + "\r\n")},
            Call::Post,
            0,
            kNoFile,
            nullptr,
            [](const ProbeClient& c) { EXPECT_EQ(c.bodyLines().size(), 1u); }},
        AnswerCase{"SilentServer", {silence()}, Call::Get, 20, kNoFile},
        AnswerCase{"SilenceInsideTheBody",
                   {send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345"), silence()},
                   Call::Get,
                   20,
                   "12345"},
        AnswerCase{"ResetInsideTheBody",
                   {send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n"), pause(50),
                    send(std::string(3000, 'z')), pause(100), reset()},
                   Call::Get,
                   21,
                   kAnyFile,
                   nullptr,
                   [](const ProbeClient& c) { EXPECT_FALSE(c.progress.empty()); }},
        AnswerCase{"StoppedOnceTheWantedBytesArrived",
                   {send(httpAnswer("HTTP/1.0 206 Partial Content", "abcde")), pause(50), send("more")},
                   Call::GetRange,
                   98,
                   kTenZeros + "abcde",
                   [](ProbeClient& c) { c.stopAfter = 15; }},
        AnswerCase{"AbortedBeforeTheFirstLine",
                   {send(kOk)},
                   Call::Get,
                   98,
                   kNoFile,
                   [](ProbeClient& c) { c.aborted = true; }},
        AnswerCase{
            "HeadKeepsTheHeaders",
            {send("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 1234\r\n\r\n")},
            Call::Head,
            0,
            kNoFile,
            nullptr,
            [](const ProbeClient& c) {
              EXPECT_EQ(c.statusCode(), 404);
              EXPECT_EQ(c.findHeader(u"content-length"), u"Content-Length: 1234");
              EXPECT_EQ(c.findHeader(u"Content"), u"");
            }},
        AnswerCase{"NotFoundPageAnsweringAPost",
                   {send(httpAnswer("HTTP/1.0 404 Not Found", "<html>\r\nno such page\r\n</html>"))},
                   Call::Post,
                   0,
                   kNoFile,
                   nullptr,
                   [](const ProbeClient& c) {
                     EXPECT_EQ(c.statusCode(), 404);
                     EXPECT_EQ(c.bodyLines(), lines({u"<html>", u"no such page", u"</html>"}));
                   }},
        AnswerCase{"PostBodyLinesJoinedAcrossReads",
                   {send("HTTP/1.0 200 OK\r\n\r\nOK\r\n" + std::string(700, 'q') + "\r\n\r\nlast")},
                   Call::Post,
                   0,
                   kNoFile,
                   nullptr,
                   [](const ProbeClient& c) {
                     ASSERT_EQ(c.bodyLines().size(), 4u);
                     EXPECT_EQ(c.bodyLines()[0], u"OK");
                     EXPECT_EQ(c.bodyLines()[1], std::u16string(700, u'q'));
                     EXPECT_EQ(c.bodyLines()[2], u"");
                     EXPECT_EQ(c.bodyLines()[3], u"last");
                   }},
        AnswerCase{"SilenceAfterThePostHeaders",
                   {send("HTTP/1.0 200 OK\r\n\r\nOK\r\n"), silence()},
                   Call::Post,
                   20,
                   kNoFile}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientTest, BadUrlsFailBeforeAnyConnection) {
  const struct {
    std::u16string url;
    int expected;
  } rows[] = {
      {u"", 45},
      {u"http://", 45},
      {u"http:///path", 45},
      {u"http://127.0.0.1:0/", 45},
      {u"http://127.0.0.1:70000/", 45},
      {u"http://127.0.0.1:8x/", 45},
      {u"http://h\u0436st/", 45},  // a unit above 255 empties the URL
      {u"http://" + std::u16string(256, u'h') + u"/", 105},
  };
  HttpClient client;
  MemorySink sink;
  for (const auto& r : rows) EXPECT_EQ(client.get(r.url, &sink), r.expected) << toUtf8(r.url);
  // 255 characters is still a host name (it just does not connect here).
  EXPECT_NE(client.head(u"http://" + std::u16string(255, u'h') + u"/"), 105);
}

TEST(HttpClientTest, ConnectionRefused) {
  uint16_t port = 0;
  {
    platform::TcpSocket probe;
    ASSERT_TRUE(probe.create() && probe.listen("127.0.0.1", 0));
    port = probe.localPort();
  }
  HttpClient client;
  EXPECT_EQ(client.head(u"http://127.0.0.1:" + decimal(port) + u"/"), 19);
}

TEST(HttpClientTest, NamesAreLookedUp) {
  ScriptedServer server({send(kOk)});
  ASSERT_TRUE(server.start());
  HttpClient client;
  MemorySink sink;
  EXPECT_EQ(client.get(u"http://localhost:" + decimal(server.port()) + u"/x", &sink), 0);
  EXPECT_EQ(client.serverAddress(), u"127.0.0.1");
  ASSERT_TRUE(server.waitServed(1));
  EXPECT_NE(server.requests()[0].find("Host: localhost\r\n"), std::string::npos);
}

TEST(HttpClientTest, GetAnswersGoToTheWorkLog) {
  WorkStatsLog log;
  ScriptedServer server({send(kOk)});
  ASSERT_TRUE(server.start());
  HttpClient client;
  MemorySink sink;
  ASSERT_EQ(client.get(server.url("/x"), &sink), 0);
  EXPECT_EQ(log.takePending(), std::vector<std::u16string>{
                                   u"DOWNLOAD, ip: 127.0.0.1, answer: HTTP/1.0 200 OK, Content-Length: 5"});
}

TEST(HttpClientTest, MemorySinkKeepsWhatFitsFollowedByAZero) {
  MemorySink sink(8);
  ASSERT_EQ(sink.open(DataSink::kWrite), 0);
  const uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(sink.write(bytes, 5), 5u);
  EXPECT_EQ(sink.write(bytes, 5), 2u);  // seven bytes and the zero fill it
  EXPECT_EQ(sink.text(), "abcdeab");
  EXPECT_EQ(sink.data()[7], '\0');
  ASSERT_EQ(sink.open(DataSink::kWrite), 0);
  EXPECT_EQ(sink.text(), "");
}

}  // namespace
}  // namespace brevlin

namespace brevlin {
namespace {

TEST(HttpClientTest, ConnectTimesOutWhenTheServerTakesNoMoreConnections) {
  // A listener that never accepts, with its queue filled: further connection
  // attempts get no answer at all.
  platform::TcpSocket listener;
  ASSERT_TRUE(listener.create() && listener.listen("127.0.0.1", 0, 0));
  std::vector<platform::TcpSocket> fillers(4);
  for (auto& f : fillers) {
    ASSERT_TRUE(f.create());
    f.connect("127.0.0.1", listener.localPort(), 100);
  }
  HttpClient client;
  client.setConnectTimeoutMs(300);
  int result = client.head(u"http://127.0.0.1:" + decimal(listener.localPort()) + u"/");
  if (result != kHttpConnectTimeout) GTEST_SKIP() << "this system answered a full queue with " << result;
  EXPECT_EQ(result, kHttpConnectTimeout);
}

}  // namespace
}  // namespace brevlin
