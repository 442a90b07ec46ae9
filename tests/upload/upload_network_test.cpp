// The upload manager end to end against the service emulator and its FTP
// servers. Time runs twenty times faster for the timed statuses (a tick
// source over the real clock), and the manager is ticked every 25 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/md5.h"
#include "core/text.h"
#include "framework/tick_timer.h"
#include "framework/trace.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "servers/ftp_emulator.h"
#include "servers/ftp_scripted_server.h"
#include "service/ftp_server_list.h"
#include "service/service_fixture.h"
#include "support/test_support.h"
#include "upload/upload_network.h"
#include "upload/upload_statuses.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace brevlin {
namespace {

// Stores the value under the key, or removes the key when there is none.
void storeOrRemove(ConfigStore& store, const char16_t* key, const char16_t* value) {
  if (value)
    store.setText(key, value);
  else
    store.remove(key);
}

using test::ScratchDir;
using test::writeBytes;

uint32_t fastTicks() { return platform::tickCount() * 20u; }

using test::patternBytes;

// Keeps what the manager tells its owner.
class Recorder : public UploadEvents {
 public:
  void uploadRow(const TransferRow& row) override {
    rows.push_back(row);
    keys[row.id] = row.key;
  }
  void uploadAdded(uint64_t) override { ++added; }
  void uploadLeft(uint64_t id, UploadOutcome outcome) override {
    removed.push_back(keys[id]);
    outcomes.push_back(outcome);
  }
  void groupChanged(const UploadGroupSnapshot& group) override { groups.push_back(group); }
  void groupClosed(const UploadGroupSnapshot&) override { ++closed; }
  void linkAdded(const UploadGroupSnapshot&, const CompletedUpload& link) override { links.push_back(link); }

  std::vector<TransferRow> rows;
  std::map<uint64_t, std::u16string> keys;  // each id's source path
  int added = 0;
  std::vector<std::u16string> removed;  // the paths that left, in order
  std::vector<UploadOutcome> outcomes;
  std::vector<UploadGroupSnapshot> groups;
  int closed = 0;
  std::vector<CompletedUpload> links;
};

// The trace's lines while it lives.
class TraceLines : public TraceTarget {
 public:
  TraceLines() { setTraceTarget(this); }
  ~TraceLines() { clearTraceTarget(this); }
  void write(std::u16string_view text) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.emplace_back(text);
  }
  bool has(const std::u16string& part) const {
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::u16string& line) { return line.find(part) != std::u16string::npos; });
  }
  std::string text() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string all;
    for (const auto& line : lines_) all += toUtf8(line) + "\n";
    return all;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::u16string> lines_;
};

class UploadEngineTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(ftp.start()) << ftp.why();
    setTickSource(&fastTicks);
    store = std::make_unique<ConfigStore>(dir.path());
    const std::pair<const char16_t*, int32_t> settings[] = {
        {u"upload", 3}, {u"attempts", 3}, {u"timeout", 15}, {u"timeoutatt", 1}, {u"md5speed", 0}};
    for (const auto& [key, value] : settings) store->setInt(key, value);
    net = std::make_unique<Network>(&recorder);
    net->setStore(*store);
    account.endpoint = emulator->endpoint();
    account.accountName = u"demo@brevlin";
    account.project = u"brevlin";
    account.login = u"demo";
    account.pass = md5Hex(md5Hex(u"demo"));
    account.appid = u"0123456789abcdef";
  }
  void TearDown() override {
    net.reset();
    setTickSource(nullptr);
    if (emulator) ftp.resetFaults();
    test::ServiceTest::TearDown();
  }

  void ftpList(const std::string& names) { ASSERT_TRUE(emulator->settings("{\"ftp_list\": " + names + "}")); }

  UploadGroup* connect() {
    const int32_t index = net->addOrUpdateGroup(account, true);
    UploadGroup* g = net->groupAt(index);
    EXPECT_TRUE(runUntil([&] { return g->state == kGroupConnected; }, 400)) << "state " << g->state;
    return g;
  }

  // Ticks until the condition holds; false after maxTicks.
  bool runUntil(const std::function<bool()>& done, int maxTicks, const std::function<void()>& each = {}) {
    for (int i = 0; i < maxTicks; ++i) {
      net->tick();
      if (each) each();
      if (done()) return true;
      platform::sleepMs(25);
    }
    return false;
  }

  std::u16string file(const std::u16string& name, const std::string& bytes) {
    const std::u16string path = dir.file(name);
    writeBytes(path, bytes);
    return path;
  }

  // The emulator's record of the last registered upload.
  test::Json lastUpload() {
    const test::Json state = emulator->get("/state");
    const test::Json& uploads = state["uploads"];
    return uploads.size() ? uploads[uploads.size() - 1] : test::Json();
  }

  test::Json ftpFiles(const std::string& server) {
    return emulator->get("/ftp/files?server=" + server + "&login=demo");
  }

  ScratchDir dir;
  std::unique_ptr<ConfigStore> store;
  Recorder recorder;
  std::unique_ptr<Network> net;
  ServiceAccount account;
  test::FtpEmulator ftp;  // the fault switches of the emulator's FTP servers
};

TEST_F(UploadEngineTest, UploadsToALinkAndAKnownFileSkipsTheTransfer) {
  ftpList("[\"pure\"]");
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  const std::string bytes = patternBytes(700 * 1024 + 17, 1);
  const std::u16string path = file(u"first.bin", bytes);
  net->addFile(path, account.accountName);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800));
  ASSERT_EQ(g->completedCount(), 1u);
  EXPECT_FALSE(g->completedAt(0)->link.empty());
  EXPECT_EQ(g->completedAt(0)->size, bytes.size());
  const test::Json up = lastUpload();
  EXPECT_EQ(up["md5"].text, md5HexBytes(bytes));
  EXPECT_EQ(static_cast<size_t>(up["size"].number), bytes.size());
  EXPECT_EQ(up["uid"].text, "0123456789abcdef");
  EXPECT_EQ(up["name"].text, "first.bin");
  EXPECT_EQ(recorder.added, 1);
  ASSERT_EQ(recorder.links.size(), 1u);
  EXPECT_EQ(recorder.links[0].link, g->completedAt(0)->link);
  ASSERT_EQ(recorder.removed.size(), 1u);
  EXPECT_EQ(recorder.removed[0], path);
  EXPECT_EQ(recorder.outcomes[0], UploadOutcome::kLinked);
  EXPECT_EQ(emulator->count("action=FTP_PROCESS_NEW_FILE"), 1);

  // The same file again: the service holds it, so it is not sent twice.
  net->addFile(path, account.accountName);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800));
  ASSERT_EQ(g->completedCount(), 2u);
  EXPECT_EQ(g->completedAt(1)->link, g->completedAt(0)->link);
  EXPECT_EQ(emulator->count("action=FTP_PROCESS_NEW_FILE"), 1);
  EXPECT_EQ(emulator->count("action=FILE_CHECK"), 2);
}

TEST_F(UploadEngineTest, ACutTransferResumesFromTheListedSize) {
  ftpList("[\"fault\"]");
  const std::string bytes = patternBytes(2 << 20, 2);
  // Every data connection breaks after 40 % of the file.
  ASSERT_TRUE(ftp.faults("{\"drop_after\": " + std::to_string(bytes.size() * 2 / 5) + "}"));
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  const std::u16string path = file(u"cut.bin", bytes);
  net->addFile(path, account.accountName);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 1200));
  ASSERT_EQ(g->completedCount(), 1u);
  const test::Json up = lastUpload();
  EXPECT_EQ(static_cast<size_t>(up["size"].number), bytes.size());
  EXPECT_EQ(up["md5"].text, md5HexBytes(bytes));
}

// While a file is hashed and while it goes out, its progress text is the
// upload progress text (string 115) filled in: the engine hands the template
// to the digest and to its FTP client. The file is larger than what the
// sockets buffer, so the throttled server keeps the transfer going for a while.
TEST_F(UploadEngineTest, AFileOnItsWayShowsTheUploadProgressText) {
  store->setInt(u"md5speed", 10);  // 64 ms after each 256 KiB block
  ftpList("[\"fault\"]");
  ASSERT_TRUE(ftp.faults("{\"upload_rate\": 2097152}"));
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  net->addFile(file(u"slow.bin", patternBytes(6 << 20, 3)), account.accountName);
  std::u16string hashing, sending;
  ASSERT_TRUE(runUntil(
      [&] {
        const UploadFile* f = g->fileAt(0);
        if (!f) return true;
        const std::u16string text = f->record.progressText();
        if (f->state() == kUpDigest && hashing.empty()) hashing = text;
        if (f->state() == kUpTransfer && sending.empty()) sending = text;
        return !hashing.empty() && !sending.empty();
      },
      600));
  EXPECT_EQ(hashing, u"text #115");
  EXPECT_EQ(sending, u"text #115");
  // To the end: a transfer left running would write on into the next test's
  // FTP home.
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800));
  EXPECT_EQ(g->completedCount(), 1u);
}

TEST_F(UploadEngineTest, FailingLoginsRunTheRetrySeriesThenChangeServer) {
  ftpList("[\"fault\"]");
  ASSERT_TRUE(ftp.faults("{\"refuse_login\": true}"));
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  net->addFile(file(u"refused.bin", "some bytes"), account.accountName);
  // (state, delay) at each change of state, from the first login on.
  std::vector<std::pair<int32_t, int32_t>> seen;
  bool loggingIn = false;
  ASSERT_TRUE(runUntil([&] { return loggingIn && !seen.empty() && seen.back().first == kUpQueued; }, 1500,
                       [&] {
                         UploadFile* f = g->fileAt(0);
                         if (!f) return;
                         const int32_t s = f->state();
                         if (s == kUpConnect) loggingIn = true;
                         if (loggingIn && (seen.empty() || seen.back().first != s))
                           seen.push_back({s, f->record.delayMs});
                       }));
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {6, 0},      {15, 3000},  {6, 3000},  {15, 3000},  {6, 3000},   {15, 3000}, {6, 3000},
      {15, 15000}, {6, 15000},  {15, 3000}, {6, 3000},   {15, 3000},  {6, 3000},  {15, 3000},
      {6, 3000},   {12, 15000}, {4, 15000}, {16, 15000}, {13, 15000},
  };
  EXPECT_EQ(seen, want);
  EXPECT_GE(records().size(), 8u);
  for (const WorkRecord& r : records()) {
    if (r.kind == kWorkFailConnect && r.fields.count(kFieldPassword)) {
      EXPECT_EQ(r.fields.at(kFieldPassword), u"*****") << "the FTP password stays out of the log";
    }
  }
}

TEST_F(UploadEngineTest, CancellingDuringTheTransferDeletesTheRemoteTemporary) {
  ftpList("[\"fault\"]");
  ASSERT_TRUE(ftp.faults("{\"upload_rate\": 200000}"));
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  const std::u16string path = file(u"cancel.bin", patternBytes(3 << 20, 3));
  net->addFile(path, account.accountName);
  ASSERT_TRUE(runUntil(
      [&] {
        return g->fileCount() == 1 && g->fileAt(0)->state() == kUpTransfer &&
               g->fileAt(0)->record.uploadedBytes() > 0;
      },
      800));
  EXPECT_GT(ftpFiles("fault").size(), 0u);
  net->removeFile(path);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 400));
  EXPECT_EQ(ftpFiles("fault").size(), 0u);
  EXPECT_EQ(g->completedCount(), 0u);
  EXPECT_EQ(emulator->count("action=FTP_PROCESS_NEW_FILE"), 0);
}

// A file waiting to retry after a cut transfer has its partial copy on the
// server: cancelled there, the copy goes too.
TEST_F(UploadEngineTest, CancellingWhileWaitingToRetryDeletesTheRemoteTemporary) {
  ftpList("[\"fault\"]");
  const std::string bytes = patternBytes(1 << 20, 4);
  ASSERT_TRUE(ftp.faults("{\"drop_after\": " + std::to_string(bytes.size() / 2) + "}"));
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  const std::u16string path = file(u"retrying.bin", bytes);
  net->addFile(path, account.accountName);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 1 && g->fileAt(0)->state() == kUpRestart; }, 800));
  EXPECT_GT(ftpFiles("fault").size(), 0u);
  net->removeFile(path);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 400));
  EXPECT_EQ(ftpFiles("fault").size(), 0u);
  EXPECT_EQ(emulator->count("action=FTP_PROCESS_NEW_FILE"), 0);
}

// A server that shows every copy larger than it is: each whole send fails
// its check, the retries find more on the server than the file has, and
// once they are used up the copy is removed and the file sent whole again.
// After three whole sends the copy goes and the file pauses with a status
// of its own, the cause in its row, whether the size comes from SIZE or
// from the listing.
TEST_F(UploadEngineTest, AServerThatOverReportsTheCopyEndsInAPauseAfterThreeWholeSends) {
  store->setInt(u"attempts", 1);
  test::FtpScriptedServer server;
  ASSERT_TRUE(server.start());
  server.setSizeSkew(10);
  ftpList("[\"" + toUtf8(server.name()) + "\"]");
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  const std::string bytes = patternBytes(300000, 9);
  for (const bool sizeCommand : {false, true}) {
    SCOPED_TRACE(sizeCommand ? "SIZE" : "LIST");
    server.setSizeCommand(sizeCommand);
    const size_t before = server.commands().size();
    const std::u16string path = file(sizeCommand ? u"sized.bin" : u"listed.bin", bytes);
    net->addFile(path, account.accountName);
    ASSERT_TRUE(runUntil([&] { return g->fileCount() == 1 && g->fileAt(0)->state() == kUpPaused; }, 3000))
        << "state " << (g->fileCount() ? g->fileAt(0)->state() : 0);
    const UploadFile& f = *g->fileAt(0);
    EXPECT_EQ(f.record.pauseupl, 1);
    EXPECT_EQ(f.record.statusText(), u"text #345");
    const std::u16string detail = f.record.detail();
    EXPECT_NE(detail.find(decimal(bytes.size() + 10)), std::u16string::npos) << toUtf8(detail);
    EXPECT_NE(detail.find(decimal(bytes.size())), std::u16string::npos) << toUtf8(detail);
    const std::vector<std::string> commands = server.commands();
    EXPECT_EQ(std::count_if(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end(),
                            [](const std::string& c) { return c.starts_with("APPE "); }),
              3);
    // The last copy is gone; nothing more is asked while the file stays paused.
    std::string last;
    for (const std::string& c : commands)
      if (c.starts_with("APPE ")) last = c.substr(5, c.size() - 7);
    EXPECT_FALSE(server.hasFile(last)) << last;
    EXPECT_FALSE(runUntil([&] { return g->fileAt(0)->state() != kUpPaused; }, 20));
    EXPECT_EQ(server.commands().size(), commands.size());
    net->removeFile(path);
    ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 40));
  }
  EXPECT_EQ(g->completedCount(), 0u);
  EXPECT_EQ(emulator->count("action=FTP_PROCESS_NEW_FILE"), 0);
}

// The temporary name is the record's before the transfer begins, so a save
// made then keeps it and a kill during the transfer leaves no copy nobody
// knows of. Logins that always fail hold the file between login and retry.
TEST_F(UploadEngineTest, TheTemporaryNameIsStoredBeforeTheTransfer) {
  ftpList("[\"fault\"]");
  ASSERT_TRUE(ftp.faults("{\"refuse_login\": true}"));
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  net->addFile(file(u"named.bin", "bytes to name"), account.accountName);
  std::u16string named;
  ASSERT_TRUE(runUntil([&] { return g->fileCount() && g->fileAt(0)->state() == kUpConnect; }, 800));
  named = g->fileAt(0)->record.shared(&UploadRecord::dst);
  EXPECT_FALSE(named.empty());
  net->saveQueue();
  std::u16string saved;
  store->getText(u"dst[0]", saved);
  EXPECT_EQ(saved, named);
  // Retried logins keep the name.
  ASSERT_TRUE(runUntil([&] { return g->fileAt(0)->state() == kUpRestart; }, 400));
  ASSERT_TRUE(runUntil([&] { return g->fileAt(0)->state() == kUpConnect; }, 400));
  EXPECT_EQ(g->fileAt(0)->record.shared(&UploadRecord::dst), named);
}

TEST_F(UploadEngineTest, AFileChangedAfterQueueingIsHashedAgainBeforeItIsOffered) {
  ftpList("[\"pure\"]");
  const std::u16string path = dir.file(u"changing.bin");
  writeBytes(path, "the first content");
  UploadRecord old;
  old.src = path;
  old.name = fileNameOf(path);
  ASSERT_EQ(checkUploadFile(old), kDigestOk);
  old.md5 = fromLatin1(md5HexBytes("the first content"));
  old.time = u"01.01.2026 09:00";  // as if written long before
  net->digestCache().store(old, 1, u"01.01.2026 09:05");
  const std::string now = "the second, longer content";
  writeBytes(path, now);

  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  net->addFile(path, account.accountName);
  bool sawChanged = false;
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800,
                       [&] { sawChanged |= g->fileCount() && g->fileAt(0)->state() == kUpShowChanged; }));
  EXPECT_TRUE(sawChanged);
  ASSERT_EQ(g->completedCount(), 1u);
  EXPECT_NE(emulator->lastBody("action=FILE_CHECK").find("md5=" + md5HexBytes(now)), std::string::npos);
  EXPECT_EQ(lastUpload()["md5"].text, md5HexBytes(now));
}

#ifndef _WIN32
// Two files of one name, size and minute in two folders are two files: the
// second is hashed, offered and sent as itself, not given the first's link.
TEST_F(UploadEngineTest, FilesOfOneNameSizeAndMinuteInTwoFoldersAreBothSent) {
  ftpList("[\"pure\"]");
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(platform::createFolder(dir.file(u"A")));
  ASSERT_TRUE(platform::createFolder(dir.file(u"B")));
  const std::string first = patternBytes(300000, 21), second = patternBytes(300000, 22);
  const std::u16string paths[] = {dir.file(u"A/report.bin"), dir.file(u"B/report.bin")};
  writeBytes(paths[0], first);
  writeBytes(paths[1], second);
  // Both written at the same second two hours ago.
  const struct timeval when[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  for (const auto& p : paths) ASSERT_EQ(::utimes(toUtf8(p).c_str(), when), 0);
  for (size_t i = 0; i < 2; ++i) {
    net->addFile(paths[i], account.accountName);
    ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800)) << i;
  }
  ASSERT_EQ(g->completedCount(), 2u);
  EXPECT_NE(g->completedAt(1)->link, g->completedAt(0)->link);
  EXPECT_EQ(emulator->count("action=FTP_PROCESS_NEW_FILE"), 2);
  EXPECT_EQ(lastUpload()["md5"].text, md5HexBytes(second));
}
#endif

TEST_F(UploadEngineTest, EmptyUnreadableAndPausedFiles) {
  ftpList("[\"pure\"]");
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  struct Case {
    std::u16string path;
    int32_t shown;
  } cases[] = {
      {file(u"empty.bin", ""), kUpShowEmpty},
      {dir.file(u"missing.bin"), kUpShowUnreadable},
  };
  for (const Case& c : cases) {
    net->addFile(c.path, account.accountName);
    bool shown = false;
    ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 600,
                         [&] { shown |= g->fileCount() && g->fileAt(0)->state() == c.shown; }));
    EXPECT_TRUE(shown) << toUtf8(c.path);
  }
  EXPECT_EQ(g->completedCount(), 0u);

  // A paused file from the stored queue waits until it is removed.
  UploadRecord paused;
  paused.src = file(u"paused.bin", "paused bytes");
  paused.hname = account.accountName;
  paused.pauseupl = 1;
  g->addRecord(paused);
  ASSERT_FALSE(runUntil([&] { return g->fileAt(0)->state() != kUpPaused; }, 20));
  EXPECT_EQ(recorder.rows.back().rowKind, 3);
  // Its row went out as added and as paused, not once a tick: nothing in it
  // changed in the twenty ticks.
  EXPECT_LE(std::count_if(recorder.rows.begin(), recorder.rows.end(),
                          [&](const TransferRow& r) { return r.key == paused.src; }),
            2);
  net->removeFile(paused.src);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 40));
  EXPECT_EQ(emulator->count("action=FILE_CHECK"), 0);
}

TEST_F(UploadEngineTest, AdmissionKeepsAtMostUploadFilesInWork) {
  ftpList("[\"pure\"]");
  store->setInt(u"upload", 2);
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  for (int i = 0; i < 5; ++i)
    net->addFile(file(u"a" + decimal(i) + u".bin", patternBytes(100000 + i, 10 + i)), account.accountName);
  int most = 0;
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 1500,
                       [&] { most = std::max(most, static_cast<int>(g->fileCount()) - g->countWaiting()); }));
  EXPECT_EQ(most, 2);
  EXPECT_EQ(g->completedCount(), 5u);
}

TEST_F(UploadEngineTest, ADelayedPathGoesToTheAccountItIsGivenLater) {
  ftpList("[\"pure\"]");
  const std::u16string path = file(u"later.bin", patternBytes(5000, 4));
  net->addFile(path, u"");
  ASSERT_EQ(net->delayedPaths().size(), 1u);
  ASSERT_FALSE(recorder.rows.empty());
  EXPECT_EQ(recorder.rows.back().statusText, u"text #321");
  EXPECT_EQ(recorder.rows.back().hostName, u"?");
  net->addFile(path, u"");  // still without an account: stays delayed, once
  EXPECT_EQ(net->delayedPaths().size(), 1u);

  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  const uint64_t waited = recorder.rows.back().id;
  net->addFile(path, account.accountName);
  EXPECT_TRUE(net->delayedPaths().empty());
  ASSERT_EQ(g->fileCount(), 1u);
  // The file takes over the waiting path's id, and with it its row.
  EXPECT_EQ(g->fileAt(0)->id, waited);
  EXPECT_EQ(recorder.rows.back().id, waited);
  EXPECT_NE(recorder.rows.back().hostName, u"?");
  net->addFile(path, u"other@brevlin");  // already queued: ignored
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800));
  EXPECT_EQ(g->completedCount(), 1u);
}

TEST_F(UploadEngineTest, AClientRestartedDuringTheTransferResumesIt) {
  ftpList("[\"fault\"]");
  ASSERT_TRUE(ftp.faults("{\"upload_rate\": 400000}"));
  const std::string bytes = patternBytes(3 << 20, 5);
  const std::u16string path = file(u"restart.bin", bytes);
  {
    UploadGroup* g = connect();
    ASSERT_NE(g, nullptr);
    net->addFile(path, account.accountName);
    ASSERT_TRUE(runUntil(
        [&] { return g->fileCount() && g->fileAt(0)->record.uploadedBytes() > bytes.size() / 3; }, 1200));
    net->saveQueue();
    net.reset();  // the transfer is aborted, the temporary file stays
  }
  ASSERT_TRUE(ftp.faults("{\"upload_rate\": 1000000}"));
  // A program start takes a while; the server may still be writing what
  // the aborted session had sent. Go on once the copy's size has settled.
  uint64_t onServer = 0;
  for (int settled = 0, i = 0; settled < 3 && i < 200; ++i) {
    uint64_t size = 0;
    for (const auto& [name, entry] : ftpFiles("fault").members) size = static_cast<uint64_t>(entry.number);
    settled = size == onServer ? settled + 1 : 0;
    onServer = size;
    platform::sleepMs(300);
  }
  ASSERT_GT(onServer, 0u);

  net = std::make_unique<Network>(&recorder);
  net->setStore(*store);
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  net->loadQueue();
  ASSERT_EQ(g->fileCount(), 1u);
  uint64_t resumedFrom = 0;
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800,
                       [&] {
                         if (g->fileCount() && g->fileAt(0)->state() == kUpTransfer && resumedFrom == 0)
                           resumedFrom = g->fileAt(0)->record.uploadedBytes();
                       }));
  // Seen in the transfer status unless the rest was too small to be seen.
  EXPECT_TRUE(resumedFrom >= onServer || bytes.size() - onServer < 65536) << resumedFrom << " " << onServer;
  ASSERT_EQ(g->completedCount(), 1u);
  EXPECT_EQ(lastUpload()["md5"].text, md5HexBytes(bytes));
}

TEST_F(UploadEngineTest, AGroupRetriesItsConnectionAndStopsOnARefusal) {
  TraceLines trace;
  ASSERT_TRUE(emulator->fault("{\"match\": \"FTP_PASS\", \"mode\": \"close\", \"times\": 2}"));
  const int32_t index = net->addOrUpdateGroup(account, true);
  UploadGroup* g = net->groupAt(index);
  bool retrying = false;
  ASSERT_TRUE(runUntil([&] { return g->state == kGroupConnected; }, 400,
                       [&] { retrying |= g->state == kGroupRetrying; }));
  EXPECT_TRUE(retrying);
  EXPECT_EQ(emulator->count("action=FTP_PASS"), 3);

  ASSERT_TRUE(emulator->fault("{\"match\": \"FTP_LIST\", \"mode\": \"no\", \"reason\": \"closed\"}"));
  net->addOrUpdateGroup(account, true);
  ASSERT_TRUE(runUntil([&] { return g->state == kGroupRefused; }, 200));
  runUntil([] { return false; }, 40);
  EXPECT_EQ(g->state, kGroupRefused);
  EXPECT_EQ(emulator->count("action=FTP_PASS"), 4);
  // The trace names the group's states, their numbers beside them.
  EXPECT_TRUE(trace.has(u"group demo@brevlin: connecting(1) -> retrying(-1)")) << trace.text();
  EXPECT_TRUE(trace.has(u"group demo@brevlin: connecting(1) -> refused(-2), result 3 (refused)"))
      << trace.text();

  // Closing: the group goes once its files have gone.
  net->addFile(file(u"close.bin", "x"), account.accountName);
  net->closeGroup(account.accountName);
  ASSERT_TRUE(runUntil([&] { return net->groupCount() == 0; }, 100));
  EXPECT_EQ(recorder.closed, 1);
}

// Removing an account while its group asks the service for its FTP login, or
// waits to ask again, ends the group for good: no further request with its
// login, no file taken in, nothing of it in the stored queue.
TEST_F(UploadEngineTest, AGroupClosedWhileConnectingOrRetryingEndsForGood) {
  struct Case {
    const char* what;
    std::string fault;
    int32_t closedIn;
  } cases[] = {
      {"asking for its FTP login", "{\"match\": \"FTP_PASS\", \"mode\": \"delay\", \"delay\": 1}",
       kGroupConnecting},
      {"waiting to ask again", "{\"match\": \"FTP_PASS\", \"mode\": \"close\"}", kGroupRetrying},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(emulator->clean());
    ASSERT_TRUE(emulator->fault(c.fault));
    UploadGroup* g = net->groupAt(net->addOrUpdateGroup(account, true));
    ASSERT_TRUE(runUntil([&] { return g->state == c.closedIn; }, 200));
    net->addFile(file(u"waiting.bin", "x"), account.accountName);
    ASSERT_EQ(g->fileCount(), 1u);

    net->closeGroup(account.accountName);
    net->addFile(file(u"refused.bin", "y"), account.accountName);
    EXPECT_EQ(g->fileCount(), 1u) << "a closing group takes no file";
    net->saveQueue();
    EXPECT_FALSE(store->has(u"group[0]"));
    EXPECT_FALSE(store->has(u"src[0]"));
    ASSERT_TRUE(runUntil([&] { return net->groupCount() == 0; }, 200));
    // Well past the answer's delay and the 10 s before a reconnection
    // (0.5 s at this speed).
    runUntil([] { return false; }, 80);
    EXPECT_EQ(emulator->count("action=FTP_PASS"), 1);
    EXPECT_EQ(emulator->count("action=FTP_LIST"), 0);
    EXPECT_EQ(net->findGroup(account.accountName), -1);
    net->saveQueue();
    EXPECT_EQ(store->entries().count(u"group[0]"), 0u);
  }
}

// Connecting an account again while a file's worker asks the service about
// the file: the worker reads the account the file's status was given when it
// began, never the one being replaced (the ThreadSanitizer build checks
// this), and the file's next statuses use the new one.
TEST_F(UploadEngineTest, ReconnectingWhileAFileCheckRunsLeavesItsAccountAlone) {
  ftpList("[\"pure\"]");
  UploadGroup* g = connect();
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(
      emulator->fault("{\"match\": \"FILE_CHECK\", \"mode\": \"delay\", \"delay\": 1, \"times\": 1}"));
  net->addFile(file(u"checked.bin", patternBytes(50000, 6)), account.accountName);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() && g->fileAt(0)->state() == kUpFileCheck; }, 400));
  ServiceAccount again = account;
  again.appid = u"fedcba9876543210fedcba9876543210, a longer identifier";
  again.pin = u"a partner code longer than before";
  net->addOrUpdateGroup(again, true);
  net->addOrUpdateGroup(again, true);  // once more while the first FTP_PASS runs
  EXPECT_EQ(g->fileAt(0)->state(), kUpFileCheck);
  ASSERT_TRUE(runUntil([&] { return g->fileCount() == 0; }, 800));
  ASSERT_EQ(g->completedCount(), 1u);
  EXPECT_EQ(lastUpload()["uid"].text, toUtf8(again.appid));
}

// ---- Without the emulator ---------------------------------------------------------

// Logs in to the scripted server and runs the transfer status for a local
// file of `bytes` to "tmp.brevlin"; its result.
int32_t transferTo(test::FtpScriptedServer& server, const std::string& bytes) {
  test::ScratchDir dir;
  UploadRecord r;
  r.src = dir.file(u"local.bin");
  writeBytes(r.src, bytes);
  r.name = fileNameOf(r.src);
  r.dst = u"tmp.brevlin";
  r.ftp = server.name();
  r.setSize(bytes.size());
  FtpServerList servers;
  servers.setLogin(u"user", u"secret");
  FtpClient client;
  FtpConnectStatus connect;
  connect.bind(kUpConnect, nullptr, &servers, &r, &client);
  connect.begin();
  connect.run();
  if (connect.result.load() != 1) return 0;
  FtpUploadingStatus transfer;
  transfer.bind(kUpTransfer, nullptr, &servers, &r, &client);
  transfer.begin();
  transfer.run();
  return transfer.result.load();
}

// Before the service is asked to take the temporary file, the server must
// show it at the local size: data of a killed session that arrived after
// this session took the size would otherwise be registered as the file.
TEST(UploadTransfer, TheServersSizeMustBeTheLocalSizeBeforeRegistration) {
  const std::string bytes = patternBytes(200000, 7);
  struct Case {
    const char* what;
    size_t onServer;   // bytes of a partial copy before the transfer
    std::string late;  // what a killed session adds during the transfer
    int32_t result;
  } cases[] = {
      {"a fresh transfer", 0, "", 1},
      {"a resumed transfer", 70000, "", 1},
      {"late data of a killed session", 70000, std::string(5000, 'L'), kUploadBadCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FtpScriptedServer server;
    ASSERT_TRUE(server.start());
    if (c.onServer) server.putFile("tmp.brevlin", bytes.substr(0, c.onServer));
    server.setLateData(c.late);
    EXPECT_EQ(transferTo(server, bytes), c.result);
    EXPECT_EQ(server.file("tmp.brevlin").size(), bytes.size() + c.late.size());
  }
}

// The restart offset comes from SIZE where the server answers it; a 550
// there means no copy yet. Where SIZE is unknown or refused, the listing
// tells, before the append and in the check after it.
TEST(UploadTransfer, TheCopysSizeComesFromSizeOrElseFromTheListing) {
  const std::string bytes = patternBytes(200000, 8);
  const struct Case {
    const char* what;
    bool sizeCommand;
    std::string sizeReply;  // scripted answer to every SIZE; empty: the server's own
    size_t onServer;
    bool listed;
  } cases[] = {
      {"SIZE answered, a partial copy", true, "", 70000, false},
      {"SIZE answered, no copy yet (550)", true, "", 0, false},
      {"SIZE unknown (502)", false, "", 70000, true},
      {"SIZE unknown (500)", false, "500 Unknown command.\r\n", 70000, true},
      {"SIZE unknown, said with 550", false, "550 SIZE: command not understood.\r\n", 70000, true},
      {"SIZE refused in ASCII mode (550)", false, "550 SIZE not allowed in ASCII mode.\r\n", 70000, true},
      {"SIZE answered without a number", false, "213 \r\n", 70000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FtpScriptedServer server;
    ASSERT_TRUE(server.start());
    server.setSizeCommand(c.sizeCommand);
    if (!c.sizeReply.empty()) server.setReply("SIZE", {c.sizeReply});
    if (c.onServer) server.putFile("tmp.brevlin", bytes.substr(0, c.onServer));
    EXPECT_EQ(transferTo(server, bytes), 1);
    EXPECT_TRUE(server.file("tmp.brevlin") == bytes);
    const std::vector<std::string> commands = server.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "SIZE tmp.brevlin\r\n"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST\r\n"), c.listed ? 2 : 0);
  }
}

// The listing is read as it arrives and only the copy's line is kept: a
// partial copy listed after tens of megabytes of other files is found and
// resumed.
TEST(UploadTransfer, ACopyListedAfterTensOfMegabytesOfOtherFilesIsResumed) {
  const std::string bytes = patternBytes(200000, 6);
  test::FtpScriptedServer server;
  ASSERT_TRUE(server.start());
  server.setListingFiller(400000);  // about 28 MB
  server.putFile("tmp.brevlin", bytes.substr(0, 90000));
  EXPECT_EQ(transferTo(server, bytes), 1);
  EXPECT_TRUE(server.file("tmp.brevlin") == bytes);
}

// A server that stops answering: whatever FTP step waits for it (the
// greeting, a listing, an append, the removal of the temporary copy), the
// owner's stop ends the step at once, not at the 50 s reply time-out.
TEST(UploadStop, EveryFtpStepEndsAtOnceOnASilentServer) {
  const struct Case {
    const char* what;
    int32_t code;
    bool loggedIn;       // the step runs on a client logged in beforehand
    const char* silent;  // the verb never answered; null: no greeting
    int32_t result;
  } cases[] = {
      {"the login, before the greeting", kUpConnect, false, nullptr, -1},
      {"the login, at the password", kUpConnect, false, "PASS", -1},
      {"the listing before the transfer", kUpTransfer, true, "LIST", -1},
      {"the append", kUpTransfer, true, "APPE", -1},
      {"the removal of the temporary copy", 7, false, "DELE", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FtpScriptedServer server;
    ASSERT_TRUE(server.start());
    ScratchDir dir;
    UploadRecord r;
    r.src = dir.file(u"local.bin");
    writeBytes(r.src, patternBytes(100000, 3));
    r.name = fileNameOf(r.src);
    r.dst = u"tmp.brevlin";
    r.ftp = server.name();
    r.setSize(100000);
    FtpServerList servers;
    servers.setLogin(u"user", u"secret");
    FtpClient client;
    if (c.loggedIn) {
      FtpConnectStatus connect;
      connect.bind(kUpConnect, nullptr, &servers, &r, &client);
      connect.begin();
      connect.run();
      ASSERT_EQ(connect.result.load(), 1);
    }
    if (c.silent)
      server.setSilent(c.silent);
    else
      server.setGreeting({});
    const size_t before = server.commands().size();
    CommandRunner runner;
    ASSERT_TRUE(runner.install(UploadStatusFactory(c.code, 0, nullptr, &servers, &r, &client)));
    // Waits until the server has the command it will never answer.
    const auto waiting = [&] {
      if (!c.silent) return server.controlConnections() > 0;
      const std::vector<std::string> commands = server.commands();
      for (size_t i = before; i < commands.size(); ++i)
        if (commands[i].starts_with(c.silent)) return true;
      return false;
    };
    for (int i = 0; i < 500 && !waiting(); ++i) platform::sleepMs(10);
    ASSERT_TRUE(waiting());
    platform::sleepMs(200);
    ASSERT_FALSE(runner.isFinished());
    const uint32_t started = platform::tickCount();
    runner.current()->stop();
    for (int i = 0; i < 1000 && !runner.isFinished(); ++i) platform::sleepMs(10);
    EXPECT_TRUE(runner.isFinished());
    EXPECT_LT(platform::tickCount() - started, 10000u);
    EXPECT_EQ(runner.currentResult(), c.result);
    runner.drop();
  }
}

// A server that stops reading the data connection: the transfer's stop
// ends the send that waits for room at once, not at the 50 s send time-out.
TEST(UploadStop, ATransferToAServerThatStopsReadingEndsAtOnce) {
  test::FtpEmulator ftp;
  if (!ftp.start()) GTEST_SKIP() << ftp.why();
  test::FtpLogin login;
  ASSERT_TRUE(ftp.addAccount(login));
  ASSERT_TRUE(ftp.faults("{\"upload_rate\": 1}"));
  ScratchDir dir;
  UploadRecord r;
  r.src = dir.file(u"local.bin");
  // Far more than the buffers on the way hold.
  writeBytes(r.src, patternBytes(48 << 20, 5));
  r.name = fileNameOf(r.src);
  r.dst = u"stalled.brevlin";
  r.ftp = fromUtf8(ftp.server("fault"));
  r.setSize(48 << 20);
  FtpServerList servers;
  servers.setLogin(fromUtf8(login.login), fromUtf8(login.password));
  FtpClient client;
  FtpConnectStatus connect;
  connect.bind(kUpConnect, nullptr, &servers, &r, &client);
  connect.begin();
  connect.run();
  ASSERT_EQ(connect.result.load(), 1);
  CommandRunner runner;
  ASSERT_TRUE(runner.install(UploadStatusFactory(kUpTransfer, 0, nullptr, &servers, &r, &client)));
  // The sending stalls once the buffers are full.
  uint64_t seen = 0;
  for (int i = 0; i < 100 && !runner.isFinished(); ++i) {
    platform::sleepMs(100);
    if (r.doneBytes() > 0 && r.doneBytes() == seen) break;
    seen = r.doneBytes();
  }
  ASSERT_FALSE(runner.isFinished());
  ASSERT_GT(r.doneBytes(), 0u);
  const uint32_t started = platform::tickCount();
  runner.current()->stop();
  for (int i = 0; i < 1000 && !runner.isFinished(); ++i) platform::sleepMs(10);
  EXPECT_TRUE(runner.isFinished());
  EXPECT_LT(platform::tickCount() - started, 10000u);
  EXPECT_EQ(runner.currentResult(), -1);
  runner.drop();
  EXPECT_LT(r.doneBytes(), 48u << 20);
  EXPECT_TRUE(ftp.resetFaults());
}

TEST(UploadServers, TwoServersAlternateAndComeBackWhenAllWereUsed) {
  FtpServerList servers;
  servers.available = {u"a:21", u"b:21"};
  UploadRecord records[3];
  for (UploadRecord& r : records) {
    FtpSelectServerStatus select;
    select.bind(3, nullptr, &servers, &r, nullptr);
    select.run();
    EXPECT_EQ(select.result.load(), 1);
  }
  EXPECT_NE(records[0].ftp, records[1].ftp);
  EXPECT_FALSE(records[2].ftp.empty());
  EXPECT_EQ(servers.available.size(), 1u);
  EXPECT_EQ(servers.used, std::vector<std::u16string>{records[2].ftp});

  FtpServerList none;
  UploadRecord r;
  FtpSelectServerStatus select;
  select.bind(3, nullptr, &none, &r, nullptr);
  select.run();
  EXPECT_EQ(select.result.load(), -1);
}

// Every available server is taken with the same chance, the last one too.
TEST(UploadServers, EachAvailableServerIsPickedAsOftenAsTheOthers) {
  for (const size_t n : {size_t{2}, size_t{3}, size_t{5}}) {
    std::vector<std::u16string> names;
    for (size_t i = 0; i < n; ++i) names.push_back(u"s" + decimal(static_cast<int64_t>(i)) + u":21");
    std::vector<int> counts(n, 0);
    constexpr int kDraws = 20000;
    for (int d = 0; d < kDraws; ++d) {
      FtpServerList servers;
      servers.available = names;
      UploadRecord r;
      FtpSelectServerStatus select;
      select.bind(3, nullptr, &servers, &r, nullptr);
      select.run();
      ASSERT_EQ(select.result.load(), 1);
      const auto at = std::find(names.begin(), names.end(), r.ftp);
      ASSERT_NE(at, names.end());
      ++counts[static_cast<size_t>(at - names.begin())];
    }
    const int even = kDraws / static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_GT(counts[i], even * 3 / 4) << n << " servers, server " << i;
      EXPECT_LT(counts[i], even * 5 / 4) << n << " servers, server " << i;
    }
  }
}

// Files of one account that is connected by hand: nothing leaves the
// machine. "md5speed" 10000 holds every admitted file in its digest (a
// minute's pause after its one block, which a cancel ends at once).
class UploadAdmissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::pair<const char16_t*, int32_t> settings[] = {
        {u"upload", 2}, {u"attempts", 3}, {u"timeout", 15}, {u"timeoutatt", 1}, {u"md5speed", 10000}};
    for (const auto& [key, value] : settings) store.setInt(key, value);
    net.setStore(store);
    ServiceAccount a;
    a.accountName = u"acc";
    g = net.groupAt(net.addOrUpdateGroup(a, false));
  }
  std::u16string path(int i) { return dir.file(u"f" + decimal(i) + u".bin"); }
  void add(int i, bool paused = false) {
    writeBytes(path(i), "sixteen bytes..." + std::to_string(i));
    UploadRecord r;
    r.src = path(i);
    r.hname = u"acc";
    r.pauseupl = paused ? 1 : 0;
    g->addRecord(r);
  }
  // The files' states in queue order, by the number of their path.
  std::vector<std::pair<int, int32_t>> states() {
    std::vector<std::pair<int, int32_t>> out;
    for (size_t i = 0; i < g->fileCount(); ++i) {
      const std::u16string& src = g->fileAt(i)->record.src;
      out.emplace_back(std::stoi(toUtf8(src.substr(src.rfind(u'f') + 1))), g->fileAt(i)->state());
    }
    return out;
  }
  int32_t waitingByHand() {
    int32_t n = 0;
    for (size_t i = 0; i < g->fileCount(); ++i) {
      const int32_t s = g->fileAt(i)->state();
      n += s == kUpWaitConnection || s == kUpQueued || s == kUpPaused;
    }
    return n;
  }
  // Ticks until the states are these (the count of waiting files checked
  // against them after every tick); false after a few seconds.
  bool tickUntil(const std::vector<std::pair<int, int32_t>>& want) {
    for (int i = 0; i < 400; ++i) {
      net.tick();
      EXPECT_EQ(g->countWaiting(), waitingByHand());
      if (states() == want) return true;
      platform::sleepMs(10);
    }
    return false;
  }

  ScratchDir dir;
  ConfigStore store{dir.path()};
  Network net;
  UploadGroup* g = nullptr;
};

// Queued files start in queue order as places free up, never more than
// "upload" at once; the count of waiting files the admission reads follows
// every change (connect, admit, cancel, a paused file removed, a file added,
// a larger limit).
TEST_F(UploadAdmissionTest, QueuedFilesStartInQueueOrderAsPlacesFreeUp) {
  add(0, true);
  for (int i = 1; i <= 5; ++i) add(i);
  EXPECT_EQ(g->countWaiting(), 6);
  // Not connected: each file has its check and waits for the account.
  ASSERT_TRUE(tickUntil({{0, kUpPaused}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  for (int i = 0; i < 400 && !std::all_of(g->files.begin(), g->files.end(),
                                          [](const auto& f) { return f->runner.isFinished(); });
       ++i)
    platform::sleepMs(10);
  for (size_t i = 1; i < g->fileCount(); ++i) EXPECT_EQ(g->fileAt(i)->record.fileSize(), 17u);

  g->state = kGroupConnected;
  ASSERT_TRUE(tickUntil(
      {{0, kUpPaused}, {1, kUpDigest}, {2, kUpDigest}, {3, kUpQueued}, {4, kUpQueued}, {5, kUpQueued}}));
  net.removeFile(path(1));
  ASSERT_TRUE(tickUntil({{0, kUpPaused}, {2, kUpDigest}, {3, kUpDigest}, {4, kUpQueued}, {5, kUpQueued}}));
  // A paused file held no place: removing it starts nothing.
  net.removeFile(path(0));
  ASSERT_TRUE(tickUntil({{2, kUpDigest}, {3, kUpDigest}, {4, kUpQueued}, {5, kUpQueued}}));
  for (int i = 0; i < 3; ++i) net.tick();
  EXPECT_EQ(states(), (std::vector<std::pair<int, int32_t>>{
                          {2, kUpDigest}, {3, kUpDigest}, {4, kUpQueued}, {5, kUpQueued}}));
  store.setInt(u"upload", 3);
  ASSERT_TRUE(tickUntil({{2, kUpDigest}, {3, kUpDigest}, {4, kUpDigest}, {5, kUpQueued}}));
  // A file added now waits behind the one queued before it.
  add(6);
  EXPECT_EQ(g->fileAt(4)->state(), kUpQueued);
  net.removeFile(path(2));
  ASSERT_TRUE(tickUntil({{3, kUpDigest}, {4, kUpDigest}, {5, kUpDigest}, {6, kUpQueued}}));
}

// A worker's wake-up names its file: the group's advance steps the files it
// is given and leaves another finished worker to its own wake-up.
TEST_F(UploadAdmissionTest, AWakeUpNamesItsFileAndAnAdvanceStepsThatFileAlone) {
  add(1);
  add(2);
  // Each file's check first (not connected), then both digests at once,
  // with no tick to take their results.
  ASSERT_TRUE(tickUntil({{1, 1}, {2, 1}}));
  auto checked = [&] { return g->fileAt(0)->runner.isFinished() && g->fileAt(1)->runner.isFinished(); };
  for (int i = 0; i < 400 && !checked(); ++i) platform::sleepMs(10);
  net.advance();
  g->state = kGroupConnected;
  store.setInt(u"md5speed", 0);  // no pause between the digest's blocks
  for (size_t i = 0; i < 2; ++i) g->switchFileState(*g->fileAt(i), kUpDigest, net.digestSpeed());
  auto digested = [&] { return g->fileAt(0)->runner.isFinished() && g->fileAt(1)->runner.isFinished(); };
  for (int i = 0; i < 400 && !digested(); ++i) platform::sleepMs(10);
  ASSERT_TRUE(digested());

  EXPECT_TRUE(g->advance({g->fileAt(1)->id}));
  EXPECT_EQ(g->fileAt(0)->state(), kUpDigest) << "a file nobody named stays as it is";
  EXPECT_NE(g->fileAt(1)->state(), kUpDigest);
  // The manager's advance takes the subjects both workers named.
  net.advance();
  EXPECT_NE(g->fileAt(0)->state(), kUpDigest);
}

// A stored "upload" is brought into 1 to 6 before it decides how many files
// are in work; one that is missing or holds no number means 3. Eight files
// are queued on a connected account.
TEST_F(UploadAdmissionTest, TheStoredCountIsBroughtIntoRange) {
  struct Case {
    const char16_t* stored;  // null: missing
    int running;
  } cases[] = {
      {u"100", 6}, {u"99999999999", 6}, {u"4", 4}, {u"-1", 1},
      {u"0", 1},   {u"many", 3},        {u"", 3},  {nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? toUtf8(c.stored) : "missing");
    storeOrRemove(store, u"upload", c.stored);
    ServiceAccount a;
    a.accountName = u"acc";
    g = net.groupAt(net.addOrUpdateGroup(a, false));
    g->state = kGroupConnected;
    std::vector<std::pair<int, int32_t>> want;
    for (int i = 0; i < 8; ++i) {
      add(i);
      want.emplace_back(i, i < c.running ? kUpDigest : kUpQueued);
    }
    ASSERT_TRUE(tickUntil(want));
    for (int i = 0; i < 3; ++i) net.tick();
    EXPECT_EQ(states(), want);
    for (int i = 0; i < 8; ++i) net.removeFile(path(i));
    ASSERT_TRUE(tickUntil({}));
  }
}

// Cancelled while it waits (to retry, after the retries, after the service
// knew the file, after the file changed), a file first has its temporary
// file removed from the server, as in the statuses that work.
TEST_F(UploadAdmissionTest, CancellingAWaitingFileRemovesItsTemporaryFirst) {
  const int32_t waits[] = {kUpRestart, kUpTimeout, kUpShowHeld, kUpShowChanged};
  for (const int32_t code : waits) {
    add(0);
    UploadFile& f = *g->fileAt(0);
    f.record.delayMs = 600000;
    f.record.returnState = kUpConnect;
    g->switchFileState(f, code, 0);
    ASSERT_EQ(f.state(), code);
    net.removeFile(path(0));
    EXPECT_EQ(g->fileAt(0)->state(), kUpClearCancelled) << "cancelled in " << code;
    ASSERT_TRUE(tickUntil({})) << "cancelled in " << code;
  }
}

#ifndef _WIN32
// Threads of this process.
size_t threadCount() {
  size_t n = 0;
  std::vector<platform::FolderEntry> entries;
  if (platform::listFolder(u"/proc/self/task", entries))
    for (const auto& e : entries) n += e.name != u"." && e.name != u"..";
  return n;
}

// A long queue restored while its account connects has every file check
// its file: the checks share one worker instead of a thread each. Named
// pipes whose open waits for a writer hold the checks until the test lets
// them go, and a file whose check has not begun is removed at once.
TEST_F(UploadAdmissionTest, FilesWaitingForTheirAccountShareOneChecker) {
  constexpr int kFiles = 40;
  std::vector<std::string> pipes;
  for (int i = 0; i < kFiles; ++i) {
    pipes.push_back(toUtf8(path(i)));
    ASSERT_EQ(mkfifo(pipes.back().c_str(), 0600), 0);
  }
  // Opened for writing (read-write does not wait), every pipe lets its
  // check go on; done before the manager goes, whatever happens here.
  std::vector<int> writers;
  struct Release {
    std::vector<std::string>& pipes;
    std::vector<int>& fds;
    ~Release() {
      for (const auto& p : pipes) fds.push_back(::open(p.c_str(), O_RDWR));
    }
  };
  const size_t before = threadCount();
  {
    Release release{pipes, writers};
    for (int i = 0; i < kFiles; ++i) {
      UploadRecord r;
      r.src = path(i);
      r.hname = u"acc";
      g->addRecord(r);
    }
    ASSERT_LE(threadCount(), before + 1);
    ASSERT_EQ(g->fileCount(), static_cast<size_t>(kFiles));
    EXPECT_FALSE(g->fileAt(0)->runner.isFinished());
    // Behind the check that waits, the last one has not begun: removed at once.
    net.removeFile(path(kFiles - 1));
    net.tick();
    EXPECT_EQ(g->fileCount(), static_cast<size_t>(kFiles - 1));
  }
  // Let go, the pipes are empty files: each is shown as such.
  bool shown = false;
  for (int i = 0; i < 400 && !shown; ++i) {
    net.tick();
    shown = std::all_of(g->files.begin(), g->files.end(),
                        [](const auto& f) { return f->state() == kUpShowEmpty; });
    if (!shown) platform::sleepMs(10);
  }
  EXPECT_TRUE(shown);
  for (int fd : writers)
    if (fd >= 0) ::close(fd);
}
#endif

class UploadQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { net.setStore(store); }
  void addGroup(const std::u16string& key) {
    ServiceAccount a;
    a.accountName = key;
    net.addOrUpdateGroup(a, false);
  }
  UploadRecord record(const std::u16string& src, uint64_t size) {
    UploadRecord r;
    r.src = src;
    r.dst = u"0123456789abcdef0123456789abcdef.brevlin";
    r.md5 = u"fedcba9876543210fedcba9876543210";
    r.time = u"13.12.2026 09:30";
    r.ftp = u"ftp1:2121";
    r.setSize(size);
    return r;
  }
  std::u16string text(const std::u16string& key) {
    std::u16string v;
    return store.getText(key, v) ? v : u"<none>";
  }

  ScratchDir dir;
  ConfigStore store{dir.path()};
  Network net;
};

// The long retry's delay: "timeout" seconds, at most a day, never below ten
// seconds, without overflowing on the way to milliseconds. Its count:
// "timeoutatt", at most 10, 0 (and below) no limit. Missing or not a
// number, each is its default.
TEST_F(UploadQueueTest, TheLongRetryIsBounded) {
  const std::pair<const char16_t*, int32_t> delays[] = {
      {u"15", 15000}, {u"86400", 86400000},    {u"86401", 86400000}, {u"99999999999", 86400000},
      {u"-5", 10000}, {u"-2147483648", 10000}, {u"x", 15000},        {nullptr, 15000}};
  for (const auto& [stored, delay] : delays) {
    storeOrRemove(store, u"timeout", stored);
    EXPECT_EQ(net.timeoutMs(), delay) << (stored ? toUtf8(stored) : "missing");
  }
  struct Count {
    const char16_t* stored;  // null: missing
    int32_t retried;         // a count that may retry
    int32_t notRetried;      // one that may not; 0: none
  } counts[] = {{u"2", 1, 2},     {u"50", 9, 10}, {u"0", 1000, 0},
                {u"-1", 1000, 0}, {u"x", 0, 1},   {nullptr, 0, 1}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.stored ? toUtf8(c.stored) : "missing");
    storeOrRemove(store, u"timeoutatt", c.stored);
    EXPECT_TRUE(net.mayRetryAfterTimeout(c.retried));
    if (c.notRetried > 0) {
      EXPECT_FALSE(net.mayRetryAfterTimeout(c.notRetried));
    }
  }
}

// A file with a valid check whose counts say two thousand million but that
// holds two files and one delayed path loads those at once.
TEST_F(UploadQueueTest, DamagedCountsLoadOnlyTheItemsTheFileHolds) {
  {
    ConfigStore written(dir.path());
    written.setInt(u"groups", 2000000000);
    written.setText(u"group[0]", u"one");
    written.setInt(u"gsize[0]", 2000000000);
    for (int i = 0; i < 2; ++i) {
      written.setText(u"src[" + decimal(i) + u"]", u"C:\\one\\f" + decimal(i));
      written.setText(u"hname[" + decimal(i) + u"]", u"one");
    }
    written.setInt(u"delayed", 2000000000);
    written.setText(u"delayed[0]", u"C:\\nowhere\\d.bin");
    ASSERT_TRUE(written.save(u"config.ini").written);
  }
  ASSERT_TRUE(store.load(u"config.ini"));
  addGroup(u"one");
  net.loadQueue();
  ASSERT_EQ(net.groupAt(0)->fileCount(), 2u);
  EXPECT_EQ(net.groupAt(0)->fileAt(1)->record.src, u"C:\\one\\f1");
  EXPECT_EQ(net.delayedPaths(), std::vector<std::u16string>{u"C:\\nowhere\\d.bin"});
}

TEST_F(UploadQueueTest, GroupsShareOneRunningFileIndexAndSizesSplit) {
  addGroup(u"one");
  addGroup(u"two");
  for (int i = 0; i < 2; ++i) net.groupAt(0)->addRecord(record(u"C:\\one\\f" + decimal(i), 10 + i));
  for (int i = 0; i < 3; ++i) net.groupAt(1)->addRecord(record(u"C:\\two\\g" + decimal(i), (5ull << 30) + i));
  net.addFile(u"C:\\nowhere\\d.bin", u"");
  net.saveQueue();
  struct Want {
    const char16_t* key;
    const char16_t* value;
  } wants[] = {
      {u"groups", u"2"},           {u"group[0]", u"one"},
      {u"gsize[0]", u"2"},         {u"group[1]", u"two"},
      {u"gsize[1]", u"3"},         {u"src[1]", u"C:\\one\\f1"},
      {u"src[4]", u"C:\\two\\g2"}, {u"sizeL[0]", u"10"},
      {u"sizeH[0]", u"<none>"},    {u"sizeL[2]", u"1073741824"},
      {u"sizeH[2]", u"1"},         {u"hname[0]", u""},
      {u"ftp[3]", u"ftp1:2121"},   {u"pauseupl[4]", u"0"},
      {u"delayed", u"1"},          {u"delayed[0]", u"C:\\nowhere\\d.bin"},
      {u"src[5]", u"<none>"},
  };
  for (const Want& w : wants) EXPECT_EQ(text(w.key), w.value) << toUtf8(w.key);

  // Read back into a manager that knows only the second account.
  Network again;
  again.setStore(store);
  ServiceAccount two;
  two.accountName = u"two";
  again.addOrUpdateGroup(two, false);
  again.loadQueue();
  ASSERT_EQ(again.groupAt(0)->fileCount(), 3u);
  const UploadRecord& r = again.groupAt(0)->fileAt(2)->record;
  EXPECT_EQ(r.fileSize(), (5ull << 30) + 2);
  EXPECT_EQ(r.name, u"g2");
  EXPECT_EQ(r.shared(&UploadRecord::dst), u"0123456789abcdef0123456789abcdef.brevlin");
  EXPECT_EQ(r.shared(&UploadRecord::ftp), u"ftp1:2121");
  // The first account's files and the delayed path are delayed now.
  EXPECT_EQ(again.delayedPaths(),
            (std::vector<std::u16string>{u"C:\\one\\f0", u"C:\\one\\f1", u"C:\\nowhere\\d.bin"}));

  // A smaller queue leaves none of the former keys behind.
  Network empty;
  empty.setStore(store);
  empty.saveQueue();
  EXPECT_EQ(text(u"groups"), u"0");
  EXPECT_EQ(text(u"delayed"), u"0");
  for (const auto& [key, value] : store.entries())
    EXPECT_EQ(key.find(u'['), std::u16string::npos) << toUtf8(key);
}

// A queue saved over the one saved before writes its keys where the old
// ones were; what the new queue does not have is gone, as if the old queue
// had been erased first, and keys the old counts never covered stay.
TEST_F(UploadQueueTest, ASaveOverAnEarlierOneLeavesOnlyTheNewQueue) {
  addGroup(u"one");
  addGroup(u"two");
  net.groupAt(0)->addRecord(record(u"C:\\one\\big", 5ull << 30));
  net.groupAt(0)->addRecord(record(u"C:\\one\\small", 10));
  net.groupAt(1)->addRecord(record(u"C:\\two\\g", 20));
  net.addFile(u"C:\\d0", u"");
  net.addFile(u"C:\\d1", u"");
  net.saveQueue();
  store.setText(u"sizeH[7]", u"beyond the counts");

  Network again;
  again.setStore(store);
  ServiceAccount one;
  one.accountName = u"one";
  again.addOrUpdateGroup(one, false);
  again.groupAt(0)->addRecord(record(u"C:\\one\\small", 10));
  again.groupAt(0)->addRecord(record(u"C:\\one\\big", 5ull << 30));
  again.addFile(u"C:\\d1", u"");
  again.saveQueue();

  ConfigStore::Map want = {
      {u"groups", u"1"},
      {u"group[0]", u"one"},
      {u"gsize[0]", u"2"},
      {u"src[0]", u"C:\\one\\small"},
      {u"sizeL[0]", u"10"},
      {u"src[1]", u"C:\\one\\big"},
      {u"sizeL[1]", u"1073741824"},
      {u"sizeH[1]", u"1"},
      {u"delayed", u"1"},
      {u"delayed[0]", u"C:\\d1"},
      {u"sizeH[7]", u"beyond the counts"},
  };
  for (int k = 0; k < 2; ++k)
    for (const char16_t* key : {u"dst", u"time", u"md5", u"hname", u"ftp", u"pauseupl"})
      want[ConfigStore::itemKey(key, k)] = text(ConfigStore::itemKey(key, k));
  EXPECT_EQ(store.entries(), want);
  EXPECT_EQ(text(u"md5[1]"), u"fedcba9876543210fedcba9876543210");
}

// A file whose path the store cannot keep (a line break in a file name) is
// left out of the stored queue as a whole and named; the other files, the
// counts and the delayed list stay consistent.
TEST_F(UploadQueueTest, AFileWhosePathTheStoreCannotKeepIsLeftOut) {
  addGroup(u"one");
  net.groupAt(0)->addRecord(record(u"/data/line\nbreak.bin", 5));
  net.groupAt(0)->addRecord(record(u"/data/fine.bin", 6));
  net.addFile(u"/data/delayed\r\n.bin", u"");
  net.addFile(u"/data/delayed.bin", u"");
  EXPECT_EQ(net.saveQueue(),
            (std::vector<std::u16string>{u"/data/line\nbreak.bin", u"/data/delayed\r\n.bin"}));
  struct Want {
    const char16_t* key;
    const char16_t* value;
  } wants[] = {
      {u"groups", u"1"},
      {u"gsize[0]", u"1"},
      {u"src[0]", u"/data/fine.bin"},
      {u"sizeL[0]", u"6"},
      {u"src[1]", u"<none>"},
      {u"delayed", u"1"},
      {u"delayed[0]", u"/data/delayed.bin"},
      {u"delayed[1]", u"<none>"},
  };
  for (const Want& w : wants) EXPECT_EQ(text(w.key), w.value) << toUtf8(w.key);
  for (const auto& [key, value] : store.entries())
    EXPECT_TRUE(ConfigStore::storable(key, value)) << toUtf8(key);
  // The files themselves stay queued for this run.
  EXPECT_EQ(net.groupAt(0)->fileCount(), 2u);
  EXPECT_EQ(net.delayedPaths().size(), 2u);
}

}  // namespace
}  // namespace brevlin
