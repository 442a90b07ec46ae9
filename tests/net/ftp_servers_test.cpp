// The FTP client against real servers: the emulator's pure-ftpd and its
// programmable pyftpdlib server. An upload cut at 40 % resumes from the size
// the listing shows and ends byte-identical; the fault switches give broken
// data connections, other listing styles and refused sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "framework/transfer_progress.h"
#include "net/ftp_client.h"
#include "servers/ftp_emulator.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::FtpEmulator;

class StoppingClient : public FtpClient {
 public:
  uint64_t stopAt = 0;
  std::vector<uint64_t> positions;  // every position the hook saw

 protected:
  bool onSendProgress(uint64_t position) override {
    positions.push_back(position);
    if (stopAt && position >= stopAt) return false;
    return FtpClient::onSendProgress(position);
  }
};

using test::patternBytes;

class FtpServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!emulator.start()) GTEST_SKIP() << emulator.why();
    started = true;
    ASSERT_TRUE(emulator.resetFaults());
    ASSERT_TRUE(emulator.addAccount(account));
  }
  // The emulator outlives this suite: the next one finds the fault server
  // as it was at the start.
  void TearDown() override {
    if (started) {
      EXPECT_TRUE(emulator.resetFaults());
    }
  }

  int login(FtpClient& client, const std::string& kind) {
    client.setPassive(true);
    return client.connect(fromUtf8(emulator.server(kind)), fromUtf8(account.login),
                          fromUtf8(account.password), u"");
  }

  // The listed size of `name`; -1 when the listing has no such file.
  int64_t listedSize(FtpClient& client, const std::u16string& name) {
    bool found = false;
    uint64_t size = 0;
    EXPECT_EQ(client.findListed(name, found, size), kFtpOk);
    return found ? static_cast<int64_t>(size) : -1;
  }

  std::string onServer(const std::string& kind, const std::u16string& name) {
    return test::readBytes(emulator.home(kind, account.login) + u"/" + name);
  }

  FtpEmulator emulator;
  bool started = false;
  test::FtpLogin account;
  test::ScratchDir dir;
};

class FtpServersKindTest : public FtpServersTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FtpServersKindTest, UploadCutAtFortyPercentResumesFromTheListedSize) {
  const std::string kind = GetParam();
  const size_t size = (3 << 20) + 777;
  const std::string bytes = patternBytes(size, 7);
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, bytes);
  const std::u16string name = u"5F0C2A.brevlin";
  {
    StoppingClient client;
    client.stopAt = size * 4 / 10;
    ASSERT_EQ(login(client, kind), kFtpOk);
    EXPECT_EQ(client.setTransferMode(true), kFtpOk);
    EXPECT_EQ(client.setTransferType(true), kFtpOk);
    std::u16string cwd;
    EXPECT_EQ(client.currentDirectory(cwd), kFtpOk);
    EXPECT_EQ(cwd, u"/");
    EXPECT_EQ(listedSize(client, name), -1);
    EXPECT_EQ(client.appendFile(local, name, 0), kFtpAborted);
  }
  FtpClient client;
  ASSERT_EQ(login(client, kind), kFtpOk);
  ASSERT_EQ(client.setTransferType(true), kFtpOk);
  const int64_t partial = listedSize(client, name);
  EXPECT_GE(partial, static_cast<int64_t>(size * 4 / 10));
  ASSERT_LT(partial, static_cast<int64_t>(size));
  EXPECT_EQ(client.appendFile(local, name, static_cast<uint64_t>(partial)), kFtpOk);
  EXPECT_EQ(listedSize(client, name), static_cast<int64_t>(size));
  EXPECT_TRUE(onServer(kind, name) == bytes);
  // Nothing left to send: an empty append the server confirms.
  EXPECT_EQ(client.appendFile(local, name, size), kFtpOk);
  EXPECT_EQ(listedSize(client, name), static_cast<int64_t>(size));
  EXPECT_EQ(client.deleteFile(name), kFtpOk);
  EXPECT_EQ(listedSize(client, name), -1);
  EXPECT_NE(client.deleteFile(name), kFtpOk);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpServersKindTest, ::testing::Values("pure", "fault"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(FtpServersTest, DroppedDataConnectionResumesFromTheListedSize) {
  const size_t size = 4 << 20;
  const std::string bytes = patternBytes(size, 11);
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, bytes);
  const std::u16string name = u"D1.brevlin";
  ASSERT_TRUE(emulator.faults("{\"drop_after\": 1500000}"));
  FtpClient client;
  ASSERT_EQ(login(client, "fault"), kFtpOk);
  ASSERT_EQ(client.setTransferType(true), kFtpOk);
  EXPECT_NE(client.appendFile(local, name, 0), kFtpOk);
  ASSERT_TRUE(emulator.resetFaults());
  ASSERT_EQ(login(client, "fault"), kFtpOk);
  ASSERT_EQ(client.setTransferType(true), kFtpOk);
  const int64_t partial = listedSize(client, name);
  EXPECT_EQ(partial, 1500000);
  ASSERT_GE(partial, 0);
  EXPECT_EQ(client.appendFile(local, name, static_cast<uint64_t>(partial)), kFtpOk);
  EXPECT_TRUE(onServer("fault", name) == bytes);
}

// A throttled line: once the buffers on the way are full, a piece takes
// far longer than its target and the pieces shrink to a block, then grow
// again while the server reads in bursts. Whatever the piece sizes, the hook
// sees every block position in order, the stop comes at the block the hook
// refused, and the rest appended from the listed size gives the whole file.
TEST_F(FtpServersTest, ThrottledLineKeepsEveryBlockPosition) {
  const size_t size = 7 << 20;
  const std::string bytes = patternBytes(size, 5);
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, bytes);
  const std::u16string name = u"slow.brevlin";
  ASSERT_TRUE(emulator.faults("{\"upload_rate\": 1048576}"));
  uint64_t counted = 0;
  {
    StoppingClient client;
    client.stopAt = 6 << 20;
    TransferProgress record;
    record.setSize(size);
    client.setRecord(&record);
    ASSERT_EQ(login(client, "fault"), kFtpOk);
    ASSERT_EQ(client.setTransferType(true), kFtpOk);
    EXPECT_EQ(client.appendFile(local, name, 0), kFtpAborted);
    ASSERT_FALSE(client.positions.empty());
    for (size_t i = 0; i < client.positions.size(); ++i)
      ASSERT_EQ(client.positions[i], (i + 1) * FtpClient::kSendBlock) << i;
    EXPECT_LT(client.positions.back(), client.stopAt + FtpClient::kSendBlock);
    // The refused block is not counted.
    counted = record.doneBytes();
    EXPECT_EQ(counted, client.positions.back() - FtpClient::kSendBlock);
  }
  ASSERT_TRUE(emulator.resetFaults());
  FtpClient client;
  ASSERT_EQ(login(client, "fault"), kFtpOk);
  ASSERT_EQ(client.setTransferType(true), kFtpOk);
  const int64_t partial = listedSize(client, name);
  ASSERT_GE(partial, static_cast<int64_t>(counted));
  EXPECT_EQ(client.appendFile(local, name, static_cast<uint64_t>(partial)), kFtpOk);
  EXPECT_TRUE(onServer("fault", name) == bytes);
}

TEST_F(FtpServersTest, ListingStyles) {
  const std::u16string local = dir.file(u"local.bin");
  test::writeBytes(local, patternBytes(12345, 3));
  const char* styles[] = {
      "{\"total_line\": true}",
      "{\"windows_list\": true}",
      "{\"windows_list\": true, \"total_line\": true}",
  };
  FtpClient client;
  ASSERT_EQ(login(client, "fault"), kFtpOk);
  ASSERT_EQ(client.setTransferType(true), kFtpOk);
  ASSERT_EQ(client.appendFile(local, u"L 1.brevlin", 0), kFtpOk);
  for (const char* style : styles) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(emulator.faults(style));
    std::vector<FtpClient::Entry> entries;
    ASSERT_EQ(client.listDirectory([&](const FtpClient::Entry& e) { entries.push_back(e); }), kFtpOk);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"L 1.brevlin");
    EXPECT_EQ(entries[0].size, 12345u);
    EXPECT_FALSE(entries[0].isDirectory);
  }
}

TEST_F(FtpServersTest, RefusedSessions) {
  const struct {
    const char* faults;
    int result;
  } cases[] = {
      {"{\"refuse_login\": true}", kFtpLoginRefused},
      {"{\"greeting_code\": 421}", kFtpUnexpectedReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    ASSERT_TRUE(emulator.resetFaults());
    ASSERT_TRUE(emulator.faults(c.faults));
    FtpClient client;
    EXPECT_EQ(login(client, "fault"), c.result);
  }
}

TEST_F(FtpServersTest, SlowServerBeyondTheReplyTimeOut) {
  ASSERT_TRUE(emulator.faults("{\"reply_delay\": 0.6}"));
  FtpClient client;
  client.setTimeouts({5000, 200, 5000});
  EXPECT_EQ(login(client, "fault"), kFtpNoReply);
}

}  // namespace
}  // namespace brevlin
