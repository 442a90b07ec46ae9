// The FTP client against the scripted in-process server: the exact command
// lines, login dialogues, replies in pieces, appending from an offset with
// the per-block hook and abort, and the faults a server can produce.
#include "net/ftp_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "framework/transfer_progress.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "servers/ftp_scripted_server.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::FtpScriptedServer;
using Lines = std::vector<std::string>;

const Lines kLogin = {"USER bvu1\r\n", "PASS secret\r\n", "TYPE A\r\n", "MODE S\r\n", "STRU F\r\n"};

// Records the block positions the hook sees; stops at `stopAt` when set.
class RecordingClient : public FtpClient {
 public:
  std::vector<uint64_t> positions;
  uint64_t stopAt = 0;

 protected:
  bool onSendProgress(uint64_t position) override {
    positions.push_back(position);
    if (stopAt && position >= stopAt) return false;
    return FtpClient::onSendProgress(position);
  }
};

using test::patternBytes;

// The entries of one listing, as listDirectory hands them over.
std::vector<FtpClient::Entry> listing(FtpClient& client, int& result) {
  std::vector<FtpClient::Entry> entries;
  result = client.listDirectory([&](const FtpClient::Entry& e) { entries.push_back(e); });
  return entries;
}

Lines withLogin(const Lines& rest) {
  Lines all = kLogin;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }

  int login(FtpClient& client) {
    client.setPassive(true);
    return client.connect(server.name(), u"bvu1", u"secret", u"");
  }

  FtpScriptedServer server;
  test::ScratchDir dir;
};

// ---- login dialogues ----

struct LoginCase {
  const char* name;
  std::vector<std::pair<std::string, Lines>> replies;  // verb ("" greeting), pieces
  int result;
  Lines commands;
};

class FtpLoginTest : public FtpClientTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(FtpLoginTest, DialogueAndResult) {
  for (const auto& [verb, pieces] : GetParam().replies) {
    if (verb.empty())
      server.setGreeting(pieces, 20);
    else
      server.setReply(verb, pieces, 20);
  }
  {
    FtpClient client;
    EXPECT_EQ(login(client), GetParam().result);
  }
  ASSERT_TRUE(server.waitIdle());
  Lines expected = GetParam().commands;
  expected.push_back("Quit\r\n");  // the client's destruction
  EXPECT_EQ(server.commands(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Logins, FtpLoginTest,
    ::testing::Values(
        LoginCase{"UserThenPass", {}, kFtpOk, kLogin},
        LoginCase{"UserAlone",
                  {{"USER", {"230 No password needed.\r\n"}}},
                  kFtpOk,
                  {"USER bvu1\r\n", "TYPE A\r\n", "MODE S\r\n", "STRU F\r\n"}},
        LoginCase{
            "AccountAsked",
            {{"PASS", {"332 Account please.\r\n"}}},
            kFtpOk,
            {"USER bvu1\r\n", "PASS secret\r\n", "ACCT \r\n", "TYPE A\r\n", "MODE S\r\n", "STRU F\r\n"}},
        LoginCase{"AccountRefused",
                  {{"PASS", {"332 Account please.\r\n"}}, {"ACCT", {"530 No.\r\n"}}},
                  kFtpLoginRefused,
                  {"USER bvu1\r\n", "PASS secret\r\n", "ACCT \r\n"}},
        LoginCase{"PasswordRefused",
                  {{"PASS", {"530 Login incorrect.\r\n"}}},
                  kFtpLoginRefused,
                  {"USER bvu1\r\n", "PASS secret\r\n"}},
        LoginCase{"UserRefused", {{"USER", {"530 Not here.\r\n"}}}, kFtpLoginRefused, {"USER bvu1\r\n"}},
        LoginCase{"GreetingRefuses", {{"", {"421 Too many users.\r\n"}}}, kFtpUnexpectedReply, {}},
        LoginCase{"GreetingPreliminary", {{"", {"120 Ready in 5 minutes.\r\n"}}}, kFtpUnexpectedReply, {}},
        LoginCase{"GreetingIntermediate", {{"", {"330 Odd but accepted.\r\n"}}}, kFtpOk, kLogin},
        // multi-line replies cut at awkward places, with pauses between the pieces
        LoginCase{"FragmentedMultiLine",
                  {{"", {"220-Wel", "come\r\n22", "0-rules\r\n220", " ready\r\n"}},
                   {"USER", {"3", "31-first\r\n331 second", "\r\n"}},
                   {"PASS", {"230", "-a\r\n230 b\r", "\n"}}},
                  kFtpOk,
                  kLogin}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpClientTest, NoReplyWithinTheTimeOut) {
  server.setSilent("USER");
  FtpClient client;
  client.setTimeouts({5000, 300, 5000});
  const uint32_t started = platform::tickCount();
  EXPECT_EQ(login(client), kFtpNoReply);
  const uint32_t spent = platform::tickCount() - started;
  EXPECT_GE(spent, 250u);
  EXPECT_LT(spent, 3000u);
}

// A slow server is waited for as long as the reply time-out allows.
TEST_F(FtpClientTest, SlowRepliesWithinTheTimeOut) {
  server.setReplyDelay(150);
  FtpClient client;
  client.setTimeouts({5000, 1000, 5000});
  EXPECT_EQ(login(client), kFtpOk);
}

// A reply that trickles in, a byte every 2 s: a stop request ends the wait
// for it at the next byte, and the reply's deadline ends it whatever comes.
TEST_F(FtpClientTest, TricklingReplyEndsAtAStopOrAtItsDeadline) {
  std::vector<std::string> bytes;
  for (char c : std::string("220-a\r\n")) bytes.emplace_back(1, c);
  server.setGreeting(bytes, 2000);
  {
    FtpClient client;
    client.setTimeouts({5000, 120000, 5000});
    platform::Thread stopper;
    ASSERT_TRUE(stopper.start([&client] {
      platform::sleepMs(1000);
      client.requestAbort();
    }));
    const uint32_t started = platform::tickCount();
    EXPECT_EQ(login(client), kFtpAborted);
    EXPECT_LT(platform::tickCount() - started, 8000u);
    stopper.join();
  }
  FtpClient client;
  client.setTimeouts({5000, 3000, 5000});
  const uint32_t started = platform::tickCount();
  EXPECT_EQ(login(client), kFtpNoReply);
  EXPECT_LT(platform::tickCount() - started, 10000u);
}

TEST_F(FtpClientTest, ConnectFailures) {
  FtpClient client;
  EXPECT_EQ(client.connect(u"127.0.0.1:0", u"u", u"p", u""), kFtpBadServerName);
  EXPECT_EQ(client.connect(u"", u"u", u"p", u""), kFtpBadServerName);
  uint16_t closedPort = 0;
  {
    platform::TcpSocket probe;
    ASSERT_TRUE(probe.create() && probe.listen("127.0.0.1", 0));
    closedPort = probe.localPort();
  }
  EXPECT_EQ(client.connect(u"127.0.0.1:" + decimal(closedPort), u"u", u"p", u""), kFtpConnectFailed);
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(client.listDirectory(), kFtpNotConnected);
}

// A login or a name with a line end would smuggle in another command.
TEST_F(FtpClientTest, LineEndsInArgumentsAreRefused) {
  FtpClient client;
  EXPECT_EQ(client.connect(server.name(), u"bvu1\r\nDELE x", u"secret", u""), kFtpBadArgument);
  EXPECT_EQ(client.connect(server.name(), u"bvu1", u"se\ncret", u""), kFtpBadArgument);
  EXPECT_EQ(server.controlConnections(), 0u);
  ASSERT_EQ(login(client), kFtpOk);
  server.putFile("x", "1");
  EXPECT_EQ(client.deleteFile(u"x\r\nDELE y"), kFtpBadArgument);
  EXPECT_EQ(client.appendFile(dir.file(u"none"), u"x\nSTOR y", 0), kFtpBadArgument);
  EXPECT_EQ(server.commands(), kLogin);
}

TEST_F(FtpClientTest, ReconnectQuitsTheOldSession) {
  FtpClient client;
  ASSERT_EQ(login(client), kFtpOk);
  ASSERT_EQ(login(client), kFtpOk);
  client.disconnect();
  ASSERT_TRUE(server.waitIdle());
  Lines expected = kLogin;
  expected.push_back("Quit\r\n");
  expected.insert(expected.end(), kLogin.begin(), kLogin.end());
  expected.push_back("Quit\r\n");
  EXPECT_EQ(server.commands(), expected);
  EXPECT_EQ(server.controlConnections(), 2u);
}

// ---- the commands of one upload, byte for byte ----

TEST_F(FtpClientTest, UploadSessionCommandLines) {
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, patternBytes(10000));
  {
    FtpClient client;
    ASSERT_EQ(login(client), kFtpOk);
    EXPECT_EQ(client.setTransferMode(true), kFtpOk);
    EXPECT_EQ(client.setTransferType(true), kFtpOk);
    std::u16string cwd;
    EXPECT_EQ(client.currentDirectory(cwd), kFtpOk);
    EXPECT_EQ(cwd, u"/");
    int listed = -1;
    EXPECT_EQ(listing(client, listed).size(), 0u);
    EXPECT_EQ(listed, kFtpOk);
    EXPECT_EQ(client.appendFile(local, u"AB12.brevlin", 0), kFtpOk);
    EXPECT_EQ(client.deleteFile(u"AB12.brevlin"), kFtpOk);
    EXPECT_EQ(client.deleteFile(u"AB12.brevlin"), kFtpUnexpectedReply);  // 550 the second time
  }
  ASSERT_TRUE(server.waitIdle());
  EXPECT_EQ(server.commands(), withLogin({"MODE S\r\n", "TYPE I\r\n", "PWD\r\n", "PASV\r\n", "LIST\r\n",
                                          "PASV\r\n", "APPE AB12.brevlin\r\n", "DELE AB12.brevlin\r\n",
                                          "DELE AB12.brevlin\r\n", "Quit\r\n"}));
}

TEST_F(FtpClientTest, ListingEntries) {
  server.setListing(
      "total 16\r\n"
      "-rw-r--r--    1 65534      65534         409500 Dec 13 08:55 6F1A.brevlin\r\n"
      "drwxr-xr-x    2 65534      65534           4096 Dec 13 08:55 sub\r\n"
      "-rw-r--r--    1 65534      65534              0 Dec 13 08:55 with space\r\n");
  FtpClient client;
  ASSERT_EQ(login(client), kFtpOk);
  int listed = -1;
  const std::vector<FtpClient::Entry> entries = listing(client, listed);
  ASSERT_EQ(listed, kFtpOk);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, u"6F1A.brevlin");
  EXPECT_EQ(entries[0].size, 409500u);
  EXPECT_FALSE(entries[0].isDirectory);
  EXPECT_TRUE(entries[1].isDirectory);
  EXPECT_EQ(entries[2].name, u"with space");
  // Only the first file of that name is kept; a directory is no file.
  bool found = false;
  uint64_t size = 1;
  EXPECT_EQ(client.findListed(u"with space", found, size), kFtpOk);
  EXPECT_TRUE(found);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(client.findListed(u"sub", found, size), kFtpOk);
  EXPECT_FALSE(found);
  EXPECT_EQ(client.findListed(u"6F1A", found, size), kFtpOk);
  EXPECT_FALSE(found);
  server.setListing("");
  EXPECT_EQ(listing(client, listed).size(), 0u);
  EXPECT_EQ(listed, kFtpOk);
}

// ---- appending from an offset ----

TEST_F(FtpClientTest, AppendFromOffsetGivesTheWholeFileAndEveryBlockPosition) {
  // Spans several send pieces and ends in a short block.
  const size_t size = 3 * FtpClient::kSendBlock * FtpClient::kBlocksPerPiece + 1234;
  const std::string bytes = patternBytes(size);
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, bytes);
  const uint64_t offsets[] = {0, 1, 4095, 100000, size - 1, size};
  for (uint64_t offset : offsets) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    const std::string name = "f" + std::to_string(offset);
    server.putFile(name, bytes.substr(0, offset));  // what an earlier attempt left
    RecordingClient client;
    TransferProgress record;
    record.setSize(size);
    client.setRecord(&record);
    ASSERT_EQ(login(client), kFtpOk);
    EXPECT_EQ(client.appendFile(local, fromLatin1(name), offset), kFtpOk);
    EXPECT_TRUE(server.file(name) == bytes) << "server holds " << server.file(name).size();
    std::vector<uint64_t> expected;
    for (uint64_t p = offset + FtpClient::kSendBlock; p < size; p += FtpClient::kSendBlock)
      expected.push_back(p);
    if (offset < size) expected.push_back(size);
    EXPECT_EQ(client.positions, expected);
    if (offset < size) {
      EXPECT_EQ(record.doneBytes(), size);
      EXPECT_DOUBLE_EQ(record.percent(), 100.0);
    }
  }
}

// A piece is sized to take about kPieceTargetMs to send: it doubles while
// pieces go out fast, up to kBlocksPerPiece, and shrinks at once to what the
// line carried in the target time, never below one block.
TEST(FtpPieceSize, FollowsTheLine) {
  constexpr uint64_t kTarget = FtpClient::kPieceTargetMs * 1000ull;
  constexpr size_t kMax = FtpClient::kBlocksPerPiece;
  const struct {
    size_t blocks;
    uint64_t spentUs;
    size_t next;
  } cases[] = {
      {1, 100, 2},
      {kMax / 2, 100, kMax},
      {kMax, 0, kMax},
      {kMax - 1, 100, kMax},
      {8, kTarget * 3 / 4, 8},  // near the target: stays
      {16, kTarget * 2, 8},
      {kMax, kTarget * kMax / 3, 3},  // the line carries three blocks in the target time
      {kMax, 10'000'000, 1},
      {1, 10'000'000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.blocks) + " blocks in " + std::to_string(c.spentUs) + " us");
    EXPECT_EQ(FtpClient::nextPieceBlocks(c.blocks, c.spentUs), c.next);
  }
}

TEST_F(FtpClientTest, HookSaysStopAfterFortyPercent) {
  const size_t size = 2 << 20;
  const std::string bytes = patternBytes(size);
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, bytes);
  RecordingClient client;
  client.stopAt = size * 4 / 10;
  ASSERT_EQ(login(client), kFtpOk);
  EXPECT_EQ(client.appendFile(local, u"t.brevlin", 0), kFtpAborted);
  ASSERT_FALSE(client.positions.empty());
  const uint64_t last = client.positions.back();
  EXPECT_GE(last, client.stopAt);
  EXPECT_LT(last, client.stopAt + FtpClient::kSendBlock);
  // The server holds a true prefix, at least up to the block that stopped.
  const std::string held = server.file("t.brevlin");
  EXPECT_GE(held.size(), last);
  EXPECT_LT(held.size(), size);
  EXPECT_TRUE(held == bytes.substr(0, held.size()));
  // The final reply was read: the next command gets its own answer.
  EXPECT_EQ(client.deleteFile(u"t.brevlin"), kFtpOk);
}

// The flag the user interface raises ends the transfer at the next block.
TEST_F(FtpClientTest, AbortFlagEndsTheTransfer) {
  const size_t size = 4 << 20;
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, patternBytes(size));
  FtpClient client;
  TransferProgress record;
  record.setSize(size);
  client.setRecord(&record);
  ASSERT_EQ(login(client), kFtpOk);
  client.requestAbort();
  EXPECT_EQ(client.appendFile(local, u"a.brevlin", 0), kFtpAborted);
  EXPECT_LE(server.file("a.brevlin").size(), FtpClient::kSendBlock * FtpClient::kBlocksPerPiece);
  EXPECT_EQ(record.doneBytes(), FtpClient::kSendBlock);
  client.clearAbort();
  EXPECT_EQ(client.appendFile(local, u"a.brevlin", server.file("a.brevlin").size()), kFtpOk);
  EXPECT_EQ(server.file("a.brevlin").size(), size);
}

TEST_F(FtpClientTest, LocalFileProblemsAskTheServerNothing) {
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, patternBytes(100));
  FtpClient client;
  ASSERT_EQ(login(client), kFtpOk);
  EXPECT_EQ(client.appendFile(dir.file(u"missing.bin"), u"m.brevlin", 0), kFtpFileOpenFailed);
  // The server holding more than the local file: appending would corrupt it.
  EXPECT_EQ(client.appendFile(local, u"m.brevlin", 101), kFtpOffsetBeyondEnd);
  client.setPassive(false);
  EXPECT_EQ(client.appendFile(local, u"m.brevlin", 0), kFtpActiveUnsupported);
  EXPECT_EQ(client.listDirectory(), kFtpActiveUnsupported);
  EXPECT_EQ(server.commands(), kLogin);
  EXPECT_FALSE(server.hasFile("m.brevlin"));
}

// ---- data connections ----

// The data connection goes to the control connection's address with the
// announced port; the data listener only accepts on 127.0.0.1, so a client
// that followed the announced 127.0.0.9 would fail here.
TEST_F(FtpClientTest, PassiveAddressElsewhereIsNotFollowed) {
  server.setPassiveAddress("127,0,0,9");
  const std::u16string local = dir.file(u"local.bin");
  const std::string bytes = patternBytes(50000);
  test::writeBytes(local, bytes);
  FtpClient client;
  ASSERT_EQ(login(client), kFtpOk);
  EXPECT_EQ(client.appendFile(local, u"h.brevlin", 0), kFtpOk);
  EXPECT_TRUE(server.file("h.brevlin") == bytes);
  int listed = -1;
  EXPECT_EQ(listing(client, listed).size(), 1u);
  EXPECT_EQ(listed, kFtpOk);
  EXPECT_EQ(server.dataConnections(), 2u);
}

TEST_F(FtpClientTest, UnusablePassiveReplies) {
  uint16_t closedPort = 0;
  {
    platform::TcpSocket probe;
    ASSERT_TRUE(probe.create() && probe.listen("127.0.0.1", 0));
    closedPort = probe.localPort();
  }
  const std::string closed = "227 Entering Passive Mode (127,0,0,1," + std::to_string(closedPort / 256) +
                             "," + std::to_string(closedPort % 256) + ")\r\n";
  const struct {
    std::string reply;
    int result;
  } cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,0,0)\r\n", kFtpBadPassiveReply},
      {"227 Entering Passive Mode (127,0,0,1,4)\r\n", kFtpBadPassiveReply},
      {"227 Entering Passive Mode\r\n", kFtpBadPassiveReply},
      {"425 Cannot open passive connection.\r\n", kFtpUnexpectedReply},
      {closed, kFtpDataConnectFailed},
  };
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, patternBytes(100));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server.setReply("PASV", {c.reply});
    {
      FtpClient client;
      ASSERT_EQ(login(client), kFtpOk);
      EXPECT_EQ(client.appendFile(local, u"p.brevlin", 0), c.result);
    }
    // After a failed data connection the control connection may be out of
    // step; a fresh login starts clean.
    FtpClient client;
    ASSERT_EQ(login(client), kFtpOk);
    EXPECT_EQ(client.listDirectory(), c.result);
  }
  EXPECT_FALSE(server.hasFile("p.brevlin"));
}

// The server breaks the data connection after 1 MiB: the append fails, the
// server keeps a true prefix, and the pending 426 is read so that the control
// connection stays in step.
TEST_F(FtpClientTest, DataConnectionDroppedDuringTheTransfer) {
  const size_t size = 16 << 20;
  const std::string bytes = patternBytes(size);
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, bytes);
  server.setDropDataAfter(1 << 20);
  FtpClient client;
  ASSERT_EQ(login(client), kFtpOk);
  const int r = client.appendFile(local, u"d.brevlin", 0);
  EXPECT_TRUE(r == kFtpSendFailed || r == kFtpUnexpectedReply) << r;
  EXPECT_EQ(client.lastReply().code, 426);
  EXPECT_TRUE(server.file("d.brevlin") == bytes.substr(0, 1 << 20));
  EXPECT_EQ(client.deleteFile(u"d.brevlin"), kFtpOk);
}

}  // namespace
}  // namespace brevlin
