// One form POST to the service: the answer text, the exchange dump, what is
// sent for text the 8-bit form cannot carry, and the failures.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/text.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "servers/scripted_server.h"
#include "service/http_command.h"
#include "service/service_account.h"
#include "service/service_fixture.h"
#include "service/service_form.h"
#include "service/service_poster.h"

namespace brevlin {
namespace {

using test::ServiceTest;

class ServicePosterTest : public ServiceTest {
 protected:
  bool answerWith(const std::string& text, int status = 200) const {
    return emulator->fault("{\"match\": \"FTP_PASS\", \"mode\": \"raw\", \"status\": " +
                           std::to_string(status) + ", \"text\": " + test::jsonQuote(text) + "}");
  }
};

TEST_F(ServicePosterTest, AnswerLinesAreJoinedWithCommasWhateverTheStatus) {
  ASSERT_TRUE(answerWith("OK\r\nname\r\nhttp://x/1", 404));
  ServicePoster poster(emulator->endpoint());
  std::u16string answer = u"before";
  ASSERT_TRUE(poster.post(u"action=FTP_PASS", &answer));
  EXPECT_EQ(answer, u"OK,name,http://x/1");
  EXPECT_EQ(poster.lastResult(), kHttpOk);

  // The dump: the server's address, the header block, the body lines.
  const std::u16string expectedDump =
      u"(127.0.0.1)\r\nHTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n"
      u"OK\r\nname\r\nhttp://x/1\r\n";
  EXPECT_EQ(poster.dump(), expectedDump);

  // A second post on the same poster adds its own block.
  ASSERT_TRUE(emulator->clean());
  ASSERT_TRUE(answerWith("NO,limit"));
  ASSERT_TRUE(poster.post(u"action=FTP_PASS", &answer));
  EXPECT_EQ(answer, u"NO,limit");
  EXPECT_EQ(poster.dump().substr(0, expectedDump.size()), expectedDump);
  EXPECT_EQ(poster.dump().substr(expectedDump.size(), 13), u"(127.0.0.1)\r\n");
  EXPECT_EQ(poster.dump().substr(poster.dump().size() - 10), u"NO,limit\r\n");
}

TEST_F(ServicePosterTest, FormBytesGoOutUnchangedAndWiderTextSendsAnEmptyBody) {
  ServicePoster poster(emulator->endpoint());
  std::u16string answer;
  // Latin-1 units become single bytes: the UTF-8 units of free text pass as they are.
  const std::u16string form = u"action=FTP_PASS&name=" + std::u16string{0xC3, 0xA9, 0xFF, 0x20};
  ASSERT_TRUE(poster.post(form, &answer));
  EXPECT_EQ(emulator->lastBody("action=FTP_PASS"), "action=FTP_PASS&name=\xC3\xA9\xFF ");

  // One unit above 255 empties the whole body.
  const int before = emulator->count("method=POST");
  ASSERT_TRUE(poster.post(u"action=FTP_PASS&name=\u20AC", &answer));
  EXPECT_EQ(emulator->count("method=POST"), before + 1);
  const std::string raw = emulator->lastRaw("method=POST");
  EXPECT_NE(raw.find("\r\nContent-Length: 0\r\n"), std::string::npos) << raw;
  EXPECT_EQ(emulator->lastBody("method=POST"), "");
}

TEST_F(ServicePosterTest, FailedExchangesLeaveTheAnswerAlone) {
  struct Case {
    const char* what;
    std::string fault;  // for FTP_PASS; empty: nothing listens at the address
    uint32_t receiveMs;
    int httpResult;  // 0: any failure
  };
  const Case cases[] = {
      {"closed without an answer", "{\"mode\": \"close\"}", 0, 0},
      {"connection reset", "{\"mode\": \"reset\"}", 0, 0},
      {"answer slower than the receive limit", "{\"mode\": \"delay\", \"delay\": 2}", 300,
       kHttpReceiveTimeout},
      {"nothing listens", "", 0, kHttpConnectFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(emulator->clean());
    std::u16string url = emulator->endpoint();
    if (c.fault.empty()) {
      url = u"http://127.0.0.1:1/api/client.php";
    } else {
      std::string rule = c.fault;
      rule.insert(1, "\"match\": \"FTP_PASS\", ");
      ASSERT_TRUE(emulator->fault(rule));
    }
    ServicePoster poster(url);
    poster.setTimeouts(0, c.receiveMs);
    std::u16string answer = u"kept";
    EXPECT_FALSE(poster.post(u"action=FTP_PASS", &answer));
    EXPECT_EQ(answer, u"kept");
    EXPECT_NE(poster.lastResult(), kHttpOk);
    if (c.httpResult) {
      EXPECT_EQ(poster.lastResult(), c.httpResult);
    }
    // The dump still records the attempt.
    EXPECT_EQ(poster.dump().rfind(u"(", 0), 0u);
  }
}

TEST_F(ServicePosterTest, NoPlaceForTheAnswerSendsNothing) {
  ServicePoster poster(emulator->endpoint());
  const int before = emulator->count("method=POST");
  EXPECT_FALSE(poster.post(u"action=FTP_PASS", nullptr));
  EXPECT_EQ(emulator->count("method=POST"), before);
  EXPECT_TRUE(poster.dump().empty());
}

// A service that trickles its answer, a byte every 2 s: the command's stop
// request ends the post at the next byte, and the answer's deadline ends it
// whatever the service does.
TEST(ServicePosterTrickle, EndsAtAStopOrAtTheAnswersDeadline) {
  std::vector<test::ServerStep> script = {test::send("HTTP/1.0 200 OK\r\n")};
  for (int i = 0; i < 6; ++i) {
    script.push_back(test::send("X"));
    script.push_back(test::pause(2000));
  }
  test::ScriptedServer server(script);
  ASSERT_TRUE(server.start());
  {
    std::atomic<int32_t> stop{0};
    ServicePoster poster(server.url("/api/client.php"));
    poster.setAbortFlag(&stop);
    platform::Thread stopper;
    ASSERT_TRUE(stopper.start([&stop] {
      platform::sleepMs(1000);
      stop = 1;
    }));
    std::u16string answer;
    const uint32_t started = platform::tickCount();
    EXPECT_FALSE(poster.post(u"a=b", &answer));
    EXPECT_EQ(kHttpStopped, poster.lastResult());
    EXPECT_LT(platform::tickCount() - started, 8000u);
    stopper.join();
  }
  HttpClient client;
  client.setAnswerDeadlineMs(3000);
  const uint32_t started = platform::tickCount();
  EXPECT_EQ(kHttpReceiveTimeout, client.postForm(server.url("/api/client.php"), std::string("a=b")));
  EXPECT_LT(platform::tickCount() - started, 10000u);
}

// A service that takes the request and never answers: the command's stop
// ends the post at once, not at the 50 s receive time-out, and the command
// ends without an answer.
TEST(ServiceCommandStop, ASilentServiceIsLeftAtOnce) {
  class Ping : public HttpCommand {
   public:
    void addFields(std::u16string& form) override { appendPair(form, u"action", u"PING"); }
    bool parseOk(std::u16string) override { return true; }
    void parseNo(std::u16string) override { result = kServiceRefused; }
  };
  test::ScriptedServer server({test::silence()});
  ASSERT_TRUE(server.start());
  ServiceAccount account;
  account.endpoint = server.url("/api/client.php");
  auto* ping = new Ping;
  ping->bind(1, &account, nullptr, nullptr);
  CommandRunner runner;
  ASSERT_TRUE(runner.install(ping));
  for (int i = 0; i < 500 && server.requests().empty(); ++i) platform::sleepMs(10);
  ASSERT_FALSE(server.requests().empty());
  platform::sleepMs(200);
  ASSERT_FALSE(runner.isFinished());
  const uint32_t started = platform::tickCount();
  ping->stop();
  for (int i = 0; i < 1000 && !runner.isFinished(); ++i) platform::sleepMs(10);
  EXPECT_TRUE(runner.isFinished());
  EXPECT_LT(platform::tickCount() - started, 10000u);
  EXPECT_EQ(runner.currentResult(), kServiceNoAnswer);
}

}  // namespace
}  // namespace brevlin
