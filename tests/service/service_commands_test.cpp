// The service commands end to end against the emulator: the exact forms they
// send, and every kind of answer they can get.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/md5.h"
#include "core/text.h"
#include "download/download_record.h"
#include "net/http_client.h"
#include "service/ftp_server_list.h"
#include "service/service_account.h"
#include "service/service_commands.h"
#include "service/service_fixture.h"

namespace brevlin {
namespace {

using test::Json;
using test::ServiceTest;

const std::u16string kAppId = u"aid-0001";
const std::u16string kDemoLink = u"http://share.brevlin.example/file/1_demo.html";

std::vector<std::u16string> u16List(const Json& list) {
  std::vector<std::u16string> out;
  for (const Json& item : list.items) out.push_back(fromUtf8(item.text));
  return out;
}

class ServiceCommandTest : public ServiceTest {
 protected:
  ServiceAccount anonymous() const {
    ServiceAccount a;
    a.endpoint = emulator->endpoint();
    a.appid = kAppId;
    a.pin = u"77";
    return a;
  }
  ServiceAccount demo() const {
    ServiceAccount a = anonymous();
    a.accountName = u"demo account";
    a.project = u"brevlin";
    a.login = u"demo";
    a.pass = md5Hex(md5Hex(u"demo"));
    return a;
  }
  Json file(const std::string& fid) const { return emulator->get("/state")["files"][fid]; }

  // A download record as the queue makes it, with a name and a link list
  // that a failed resolution must leave alone.
  static void freshRecord(DownloadRecord& r, const std::u16string& link, const std::u16string& fileId = u"") {
    r.link = link;
    r.name = link;
    r.fileId = fileId;
    r.candidateLinks = {u"http://old/1"};
  }

  int32_t resolve(int32_t code, ServiceAccount& account, DownloadRecord& record) {
    HttpCommand* command = newServiceCommand(code);
    command->bind(code, &account, nullptr, &record);
    return runToEnd(command);
  }
  int32_t askServers(int32_t code, ServiceAccount& account, FtpServerList& servers) {
    HttpCommand* command = newServiceCommand(code);
    command->bind(code, &account, &servers, nullptr);
    return runToEnd(command);
  }
};

TEST_F(ServiceCommandTest, FormsCarryAccountPairsFirstAndLeaveEmptyPairsOut) {
  const std::string hash = toUtf8(md5Hex(md5Hex(u"demo")));
  const std::string idHash = file("1_demo")["id_hash"].text;
  ASSERT_EQ(idHash.size(), 32u);
  ServiceAccount passOnly = anonymous();
  passOnly.pass = u"p4ss";
  passOnly.pin.clear();
  ServiceAccount demoNoPin = demo();
  demoNoPin.pin.clear();

  struct Case {
    const char* what;
    int32_t code;
    ServiceAccount account;
    std::u16string premium, fileId;
    std::string action, body;
    int32_t expected = kServiceDone;
  };
  const std::vector<Case> cases = {
      {"download without an account", 4, anonymous(), u"", u"", "LINK_GET_DIRECT",
       "action=LINK_GET_DIRECT&link=http://share.brevlin.example/file/1_demo.html&free_link=1"
       "&appid=aid-0001&pin=77&version=1.71"},
      {"account with a premium code and no pin", 4, demoNoPin, u"DEMO-PREMIUM", u"", "LINK_GET_DIRECT",
       "login=demo&pass=" + hash +
           "&project=brevlin&action=LINK_GET_DIRECT"
           "&link=http://share.brevlin.example/file/"
           "1_demo.html&premium=DEMO-PREMIUM&appid=aid-0001&version=1.71"},
      {"empty login, a password", 4, passOnly, u"", u"", "LINK_GET_DIRECT",
       "pass=p4ss&action=LINK_GET_DIRECT&link=http://share.brevlin.example/file/1_demo.html&free_link=1"
       "&appid=aid-0001&version=1.71",
       7},
      {"file identifier", 6, anonymous(), u"", u"1_demo", "LINK_GET_BY_ID",
       "action=LINK_GET_BY_ID&id=1_demo&hash=" + idHash + "&appid=aid-0001&pin=77&version=1.71"},
      {"FTP login", 1, demo(), u"", u"", "FTP_PASS",
       "login=demo&pass=" + hash + "&project=brevlin&action=FTP_PASS"},
      {"FTP servers", 2, demo(), u"", u"", "FTP_LIST",
       "login=demo&pass=" + hash + "&project=brevlin&action=FTP_LIST"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    DownloadRecord record;
    freshRecord(record, kDemoLink, c.fileId);
    record.premiumCode = c.premium;
    FtpServerList servers;
    HttpCommand* command = newServiceCommand(c.code);
    ASSERT_NE(command, nullptr);
    command->bind(c.code, &c.account, &servers, &record);
    EXPECT_EQ(runToEnd(command), c.expected);
    EXPECT_EQ(emulator->lastBody("action=" + c.action), c.body);
  }

  // The request around the body: HTTP/1.0, the length of the body, one more CR LF after it.
  const std::string raw = emulator->lastRaw("action=FTP_LIST");
  const std::string body = "login=demo&pass=" + hash + "&project=brevlin&action=FTP_LIST";
  EXPECT_EQ(raw.rfind("POST /api/client.php HTTP/1.0\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
      << raw;
  EXPECT_NE(raw.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.substr(raw.size() - body.size() - 6), "\r\n\r\n" + body + "\r\n");
}

TEST_F(ServiceCommandTest, ServiceLinkResolvesToTheFileNameAndItsMirrors) {
  ASSERT_TRUE(emulator->post("/premium", "{\"code\": \"GOLD\", \"points\": -1}"));
  struct Case {
    const char* what;
    bool premium;
    const char* answerStyle;
  };
  const Case cases[] = {
      {"free, values after commas", false, "comma"},
      {"premium, values after commas", true, "comma"},
      {"free, one value per line", false, "lines"},
  };
  const Json demoFile = file("1_demo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(emulator->settings(std::string("{\"answer_style\": \"") + c.answerStyle + "\"}"));
    ServiceAccount account = c.premium ? demo() : anonymous();
    DownloadRecord record;
    freshRecord(record, kDemoLink);
    if (c.premium) record.premiumCode = u"GOLD";
    EXPECT_EQ(resolve(4, account, record), kServiceDone);
    EXPECT_EQ(record.shared(&DownloadRecord::name), u"brevlin-demo-1mb.bin");
    const auto expected = u16List(demoFile[c.premium ? "direct_premium" : "direct_free"]);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(record.candidateLinks, expected);
    EXPECT_EQ(record.statusText(), u"text #311");
    // Premium links carry the single-connection mark, free ones do not.
    for (const auto& link : record.candidateLinks)
      EXPECT_EQ(link.find(u"&s=0") != std::u16string::npos, c.premium) << toUtf8(link);
  }
  EXPECT_TRUE(records().empty());

  // The links lead to the file on real mirrors.
  DownloadRecord record;
  freshRecord(record, kDemoLink);
  ServiceAccount account = anonymous();
  ASSERT_EQ(resolve(4, account, record), kServiceDone);
  for (const auto& link : record.candidateLinks) {
    HttpClient client;
    ASSERT_EQ(client.head(link), kHttpOk) << toUtf8(link);
    EXPECT_EQ(client.findHeader(u"Content-length"), u"Content-Length: 1048576") << toUtf8(link);
  }
}

TEST_F(ServiceCommandTest, FileIdentifierResolvesWithTheSaltedDigest) {
  ServiceAccount account = demo();
  DownloadRecord record;
  freshRecord(record, u"http://share.brevlin.example/file/2_demo.html", u"2_demo");
  EXPECT_EQ(resolve(6, account, record), kServiceDone);
  EXPECT_EQ(record.shared(&DownloadRecord::name), u"brevlin-demo-8mb.bin");
  EXPECT_EQ(record.candidateLinks, u16List(file("2_demo")["direct_free"]));
  EXPECT_EQ(record.statusText(), u"text #323");
}

// Refusals the emulator gives from its own state; the record keeps its name
// and links, and only shows the request's status text.
TEST_F(ServiceCommandTest, RefusalsFromTheServiceStateGiveTheirCodes) {
  ASSERT_TRUE(emulator->post("/premium", "{\"code\": \"SPENT\", \"points\": 0}"));
  struct Case {
    const char* what;
    int32_t code;
    std::string settings;
    std::u16string link, fileId, premium;
    bool wrongPassword;
    int32_t expected;
  };
  const std::u16string missing = u"http://share.brevlin.example/file/9_none.html";
  const Case cases[] = {
      {"wrong account password", 4, "", kDemoLink, u"", u"", true, 7},
      {"file not held", 4, "", missing, u"", u"", false, 6},
      {"not a service link", 4, "", u"http://example.invalid/page.htm", u"", u"", false, 8},
      {"client too old", 4, "{\"min_version\": \"1.80\"}", kDemoLink, u"", u"", false, 15},
      {"installation banned", 4, "{\"banned\": [\"aid-0001\"]}", kDemoLink, u"", u"", false, 16},
      {"free downloads used up", 4, "{\"free_limit\": 0}", kDemoLink, u"", u"", false, 14},
      {"premium code without points", 4, "", kDemoLink, u"", u"SPENT", false, 9},
      {"no mirror holds it", 4, "{\"default_mirrors\": []}", kDemoLink, u"", u"", false, 11},
      {"identifier not held", 6, "", missing, u"9_none", u"", false, 8},
      {"identifier, installation banned", 6, "{\"banned\": [\"aid-0001\"]}", kDemoLink, u"1_demo", u"", false,
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(emulator->clean());
    if (!c.settings.empty()) {
      ASSERT_TRUE(emulator->settings(c.settings));
    }
    ServiceAccount account = demo();
    if (c.wrongPassword) account.pass = md5Hex(md5Hex(u"wrong"));
    DownloadRecord record;
    freshRecord(record, c.link, c.fileId);
    record.premiumCode = c.premium;
    EXPECT_EQ(resolve(c.code, account, record), c.expected);
    EXPECT_EQ(record.shared(&DownloadRecord::name), c.link);
    EXPECT_EQ(record.candidateLinks, std::vector<std::u16string>{u"http://old/1"});
    EXPECT_EQ(record.statusText(), c.code == 4 ? u"text #311" : u"text #323");
  }
  EXPECT_TRUE(records().empty()) << "a NO answer is not logged";
}

TEST_F(ServiceCommandTest, EveryRefusalReasonMapsToItsCode) {
  struct Case {
    const char* reason;
    int32_t direct, byId;
  };
  const Case cases[] = {
      {"limit", 14, 8},
      {"password", 7, 8},
      {"bad action", 7, 8},
      {"points", 9, 8},
      {"error", 10, 8},
      {"no servers", 11, 8},
      {"not exists", 6, 8},
      {"cheater", 8, 8},
      {"bad link", 8, 8},
      {"old version", 15, 8},
      {"banned", 16, 8},
      // Case and blanks around the word do not matter; the word must match whole.
      {"Bad Link", 8, 8},
      {" LIMIT ", 14, 8},
      {"limit reached", 10, 8},
      {"", 10, 8},
      {"something new", 10, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("reason '") + c.reason + "'");
    for (int32_t code : {4, 6}) {
      ASSERT_TRUE(emulator->post("/faults/clear", "{}"));
      ASSERT_TRUE(emulator->fault(std::string("{\"match\": \"*\", \"mode\": \"no\", \"reason\": ") +
                                  test::jsonQuote(c.reason) + ", \"extra\": \"x\"}"));
      ServiceAccount account = anonymous();
      DownloadRecord record;
      freshRecord(record, kDemoLink, code == 6 ? u"1_demo" : u"");
      EXPECT_EQ(resolve(code, account, record), code == 4 ? c.direct : c.byId) << "state " << code;
      EXPECT_EQ(record.candidateLinks, std::vector<std::u16string>{u"http://old/1"});
    }
  }
  EXPECT_TRUE(records().empty());
}

// What a link command makes of each kind of answer, and what it logs.
TEST_F(ServiceCommandTest, LinkAnswersAreReadOrRejectedAndLogged) {
  struct Case {
    const char* what;
    std::string fault;  // a fault rule for LINK_GET_DIRECT
    int32_t expected;
    std::u16string name;                // after the command
    std::vector<std::u16string> links;  // after the command
    int32_t logged;                     // kind of the one work record, or -1 for none
  };
  const std::vector<std::u16string> old = {u"http://old/1"};
  auto raw = [](const std::string& text, int status = 200) {
    return "{\"mode\": \"raw\", \"status\": " + std::to_string(status) +
           ", \"text\": " + test::jsonQuote(text) + "}";
  };
  const std::vector<Case> cases = {
      {"two links",
       raw("OK,file.zip,http://a/1,http://b/2"),
       1,
       u"file.zip",
       {u"http://a/1", u"http://b/2"},
       -1},
      {"lower-case ok with blanks", raw(" ok ,file.zip,http://a/1"), 1, u"file.zip", {u"http://a/1"}, -1},
      // The name is kept in the download queue: blanks around it go.
      {"a name with blanks around it",
       raw("OK,  spaced name.zip ,http://a/1"),
       1,
       u"spaced name.zip",
       {u"http://a/1"},
       -1},
      {"one value per line",
       raw("OK\r\nfile.zip\r\nhttp://a/1\r\nhttp://b/2\r\n"),
       1,
       u"file.zip",
       {u"http://a/1", u"http://b/2"},
       -1},
      {"links trimmed, doubled commas skipped",
       raw("OK,f, http://a/1 ,,http://b/2"),
       1,
       u"f",
       {u"http://a/1", u"http://b/2"},
       -1},
      {"a blank token ends the list", raw("OK,f,http://a/1, ,http://b/2"), 1, u"f", {u"http://a/1"}, -1},
      {"a name without links", raw("OK,file.zip"), 4, kDemoLink, old, kWorkFatal},
      {"a blank before the first link", raw("OK,name, ,http://a/1"), 4, kDemoLink, old, kWorkFatal},
      {"OK alone", raw("OK"), 4, kDemoLink, old, kWorkFatal},
      {"leading commas before NO", raw(",,NO,limit"), 14, kDemoLink, old, -1},
      {"neither OK nor NO", raw("MAYBE,file.zip,http://a/1"), 4, kDemoLink, old, kWorkError},
      {"empty body", "{\"mode\": \"empty\"}", 4, kDemoLink, old, kWorkError},
      {"an HTML page", "{\"mode\": \"garbage\"}", 4, kDemoLink, old, kWorkError},
      {"server error page", "{\"mode\": \"status\", \"status\": 500}", 4, kDemoLink, old, kWorkError},
      {"OK text with status 404", raw("OK,f,http://a/1", 404), 1, u"f", {u"http://a/1"}, -1},
      {"closed without an answer", "{\"mode\": \"close\"}", 2, kDemoLink, old, kWorkFailConnect},
      {"connection reset", "{\"mode\": \"reset\"}", 2, kDemoLink, old, kWorkFailConnect},
      {"a slow answer still counts", "{\"mode\": \"delay\", \"delay\": 1}", 1, u"brevlin-demo-1mb.bin",
       u16List(file("1_demo")["direct_free"]), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(emulator->clean());
    std::string rule = c.fault;
    rule.insert(1, "\"match\": \"LINK_GET_DIRECT\", ");
    ASSERT_TRUE(emulator->fault(rule));
    const size_t before = records().size();
    ServiceAccount account = anonymous();
    DownloadRecord record;
    freshRecord(record, kDemoLink);
    EXPECT_EQ(resolve(4, account, record), c.expected);
    EXPECT_EQ(record.shared(&DownloadRecord::name), c.name);
    EXPECT_EQ(record.candidateLinks, c.links);

    const std::vector<WorkRecord> logged = records();
    if (c.logged < 0) {
      EXPECT_EQ(logged.size(), before);
      continue;
    }
    ASSERT_EQ(logged.size(), before + 1);
    const WorkRecord& w = logged.back();
    EXPECT_EQ(w.kind, c.logged);
    // The form as it went out, the whole answer, the exchange as it came back.
    EXPECT_EQ(toUtf8(w.fields.at(kFieldRequest)), emulator->lastBody("action=LINK_GET_DIRECT"));
    const std::u16string& dump = w.fields.at(kFieldServer);
    EXPECT_EQ(dump.rfind(u"(127.0.0.1)\r\n", 0), 0u) << toUtf8(dump);
    if (c.logged == kWorkFailConnect) {
      EXPECT_EQ(w.fields.count(kFieldAnswer), 0u);
    } else {
      EXPECT_EQ(dump.find(u"(127.0.0.1)\r\nHTTP/1.0 "), 0u) << toUtf8(dump);
      const std::u16string& answer = w.fields.at(kFieldAnswer);
      if (!answer.empty()) {
        EXPECT_NE(dump.find(answer.substr(0, answer.find(u','))), std::u16string::npos);
      }
    }
  }
}

TEST_F(ServiceCommandTest, FtpLoginIsTakenOnlyWhenTheAnswerIsExact) {
  // The account's own FTP login, as the emulator assigned it.
  std::u16string login, password;
  const Json state = emulator->get("/state");
  for (const Json& acc : state["accounts"].items)
    if (acc["login"].text == "demo") {
      login = fromUtf8(acc["ftp_login"].text);
      password = fromUtf8(acc["ftp_password"].text);
    }
  ASSERT_FALSE(login.empty());
  {
    ServiceAccount account = demo();
    FtpServerList servers;
    EXPECT_EQ(askServers(1, account, servers), kServiceDone);
    EXPECT_EQ(servers.ftpLogin, login);
    EXPECT_EQ(servers.ftpPassword, password);
    account.pass = u"0000";
    EXPECT_EQ(askServers(1, account, servers), kServiceRefused);
  }

  struct Case {
    std::string answer;
    int32_t expected;
    std::u16string login, password;
  };
  const Case cases[] = {
      {"OK,bvu9,secret", 1, u"bvu9", u"secret"},
      {"OK,bvu9,secret,", 1, u"bvu9", u"secret"},
      {"OK\r\nbvu9\r\nsecret\r\n", 1, u"bvu9", u"secret"},
      {"OK,bvu9,secret,extra", 4, u"", u""},
      {"OK,bvu9", 4, u"", u""},
      {"OK", 4, u"", u""},
      {"NO,password", 3, u"old", u"old"},
      {"NO", 3, u"old", u"old"},
      {"<html>busy</html>", 4, u"old", u"old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(emulator->clean());
    ASSERT_TRUE(emulator->fault(
        "{\"match\": \"FTP_PASS\", \"mode\": \"raw\", \"text\": " + test::jsonQuote(c.answer) + "}"));
    ServiceAccount account = demo();
    FtpServerList servers;
    servers.setLogin(u"old", u"old");
    EXPECT_EQ(askServers(1, account, servers), c.expected);
    EXPECT_EQ(servers.ftpLogin, c.login);
    EXPECT_EQ(servers.ftpPassword, c.password);
  }
}

TEST_F(ServiceCommandTest, FtpServerListIsAllOrNothing) {
  const Json& ftp = emulator->endpoints()["ftp"];
  const std::u16string pure = fromUtf8(ftp["pure"].text), fault = fromUtf8(ftp["fault"].text);
  ASSERT_FALSE(pure.empty());
  {
    ServiceAccount account = demo();
    FtpServerList servers;
    EXPECT_EQ(askServers(2, account, servers), kServiceDone);
    EXPECT_EQ(servers.available, std::vector<std::u16string>{pure});
    ASSERT_TRUE(emulator->settings("{\"ftp_list\": [\"fault\", \"pure\"]}"));
    EXPECT_EQ(askServers(2, account, servers), kServiceDone);
    EXPECT_EQ(servers.available, (std::vector<std::u16string>{fault, pure}));
    account.login = u"nobody";
    EXPECT_EQ(askServers(2, account, servers), kServiceRefused);
  }

  struct Case {
    std::string answer;
    int32_t expected;
    std::vector<std::u16string> available;
  };
  const std::vector<std::u16string> old = {u"old"};
  const Case cases[] = {
      {"OK,a,b,c", 1, {u"a", u"b", u"c"}},
      {"OK,a,b,", 1, {u"a", u"b"}},
      {"OK, a ,b:2121", 1, {u"a", u"b:2121"}},
      {"OK", 4, {}},
      {"OK, ,a", 4, {}},
      {"OK,a, ,b", 4, {}},
      {"NO,no servers", 3, old},
      {"", 4, old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(emulator->clean());
    ASSERT_TRUE(emulator->fault(
        "{\"match\": \"FTP_LIST\", \"mode\": \"raw\", \"text\": " + test::jsonQuote(c.answer) + "}"));
    ServiceAccount account = demo();
    FtpServerList servers;
    servers.setAvailable(old);
    EXPECT_EQ(askServers(2, account, servers), c.expected);
    EXPECT_EQ(servers.available, c.available);
  }
}

TEST_F(ServiceCommandTest, FactoryCodesNameTheServiceCommands) {
  for (int32_t code : {0, 3, 5, 7, 27}) EXPECT_EQ(newServiceCommand(code), nullptr) << code;
  struct Case {
    int32_t code;
    const char* action;
  };
  for (const Case& c :
       {Case{1, "FTP_PASS"}, Case{2, "FTP_LIST"}, Case{4, "LINK_GET_DIRECT"}, Case{6, "LINK_GET_BY_ID"}}) {
    ServiceAccount account = demo();
    DownloadRecord record;
    freshRecord(record, kDemoLink, u"1_demo");
    FtpServerList servers;
    HttpCommand* command = newServiceCommand(c.code);
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->runsOnThread());
    command->bind(c.code, &account, &servers, &record);
    EXPECT_EQ(runToEnd(command), kServiceDone) << c.action;
    EXPECT_EQ(emulator->count(std::string("action=") + c.action), 1) << c.action;
  }
}

}  // namespace
}  // namespace brevlin
