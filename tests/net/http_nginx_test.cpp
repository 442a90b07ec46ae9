// The HTTP client against a real web server (nginx on loopback).
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "net/http_client.h"
#include "servers/nginx_server.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::patternBytes;

class NginxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::NginxServer;
    if (!server_->start()) return;
    server_->put("data.bin", data());
    server_->put("page.html", "<html><body>a page</body></html>\n");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_->port() == 0 || !server_->why().empty()) GTEST_SKIP() << server_->why();
  }
  static const std::string& data() {
    static const std::string bytes = patternBytes(300000);
    return bytes;
  }
  static test::NginxServer* server_;
};

test::NginxServer* NginxTest::server_ = nullptr;

// Stops once the range it asked for is complete, as a segment thread does.
class RangeClient : public HttpClient {
 public:
  bool onReceiveProgress(uint64_t received) override { return received < wantedEnd; }
  uint64_t wantedEnd = 0;
};

class FollowingClient : public HttpClient {
 public:
  bool onRedirect(const std::u16string& location) override {
    locations.push_back(location);
    return follow;
  }
  std::vector<std::u16string> locations;
  bool follow = true;
};

TEST_F(NginxTest, WholeFileIntoAFile) {
  test::ScratchDir dir;
  FileSink sink(dir.file(u"d.bin"));
  HttpClient client;
  ASSERT_EQ(client.get(server_->url("/data.bin"), &sink), 0);
  EXPECT_EQ(client.statusCode(), 200);
  EXPECT_TRUE(test::readBytes(dir.file(u"d.bin")) == data());
}

TEST_F(NginxTest, SegmentsAssembleTheFile) {
  test::ScratchDir dir;
  const std::u16string path = dir.file(u"d.bin");
  // Range start 0 opens the sink in write mode, which truncates a file: the
  // first bytes go first here; the rest in two ranges.
  const struct { int64_t start, length; } ranges[] = {{0, 198}, {198, 150000}, {150198, 300000 - 150198}};
  test::writeBytes(path, std::string(data().size(), 'x'));
  for (const auto& r : ranges) {
    FileSink sink(path);
    RangeClient client;
    client.wantedEnd = static_cast<uint64_t>(r.start + r.length);
    int result = client.get(server_->url("/data.bin"), &sink, r.start, r.length);
    // A request that ends because its range is complete reads 98 or, when the
    // server closed first, 0.
    EXPECT_TRUE(result == 0 || result == 98) << result;
    EXPECT_EQ(client.statusCode(), 206);
  }
  EXPECT_TRUE(test::readBytes(path) == data());
}

TEST_F(NginxTest, HeadGivesSizeAndType) {
  HttpClient client;
  ASSERT_EQ(client.head(server_->url("/data.bin")), 0);
  EXPECT_EQ(client.findHeader(u"Content-length"), u"Content-Length: 300000");
  EXPECT_EQ(client.findHeader(u"content-type"), u"Content-Type: application/octet-stream");
  ASSERT_EQ(client.head(server_->url("/page.html")), 0);
  EXPECT_NE(client.findHeader(u"Content-Type").find(u"html"), std::u16string::npos);
}

TEST_F(NginxTest, MissingFileAndPostAnswers) {
  test::ScratchDir dir;
  FileSink sink(dir.file(u"nothing"));
  HttpClient client;
  EXPECT_EQ(client.get(server_->url("/missing.bin"), &sink), 1);
  EXPECT_EQ(client.statusCode(), 404);
  // A form posted to a static file: the error page comes back as body lines.
  client.clearExtraHeaders();
  EXPECT_EQ(client.postForm(server_->url("/page.html"), std::string("action=X")), 0);
  EXPECT_GE(client.statusCode(), 400);
  EXPECT_FALSE(client.bodyLines().empty());
}

TEST_F(NginxTest, RedirectsReachTheHook) {
  FollowingClient client;
  ASSERT_EQ(client.get(server_->url("/moved"), nullptr), 0);
  // Each request adds its Host line to the extra headers: a reused object is
  // cleared first, or the server sees two Host lines.
  client.clearExtraHeaders();
  ASSERT_EQ(client.get(server_->url("/found"), nullptr), 0);
  ASSERT_EQ(client.locations.size(), 2u);
  // A location of "/..." keeps the scheme, host and port of the URL it answered.
  EXPECT_EQ(client.locations[0], server_->url("/data.bin"));
  EXPECT_EQ(client.locations[1], server_->url("/data.bin"));
  // The redirect target works on a fresh object as on the same one.
  test::ScratchDir dir;
  FileSink sink(dir.file(u"d.bin"));
  FollowingClient fresh;
  EXPECT_EQ(fresh.get(client.locations[0], &sink), 0);
  EXPECT_TRUE(test::readBytes(dir.file(u"d.bin")) == data());
}

TEST_F(NginxTest, DeclinedRedirectWritesNothing) {
  test::ScratchDir dir;
  FileSink sink(dir.file(u"d.bin"));
  FollowingClient client;
  client.follow = false;
  EXPECT_EQ(client.get(server_->url("/moved"), &sink), 1);
  EXPECT_EQ(client.statusCode(), 301);
  EXPECT_FALSE(platform::fileExists(dir.file(u"d.bin")));
}

}  // namespace
}  // namespace brevlin
