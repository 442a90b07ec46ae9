// The client core against the service emulator and its mirrors and FTP
// servers: started as a shell starts it (the real language library, the
// identity, config.ini in a scratch folder), driven by a test clock instead
// of the real second, and woken by its workers as a shell is.
#include "client/client_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_core_fixture.h"
#include "client/client_requests.h"
#include "core/md5.h"
#include "core/routines.h"
#include "core/text.h"
#include "download/download_network.h"
#include "framework/fake_ticks.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "servers/emulator.h"
#include "servers/ftp_emulator.h"
#include "support/test_support.h"
#include "upload/upload_network.h"

namespace brevlin {
namespace {

using coretest::ClientCoreTest;
using coretest::TestShell;
using coretest::u16;
using test::Json;
using test::ScratchDir;

// A shell that commands the core from inside the core's events, as a view
// does when the user clicks while rows arrive.
class CommandingShell : public TestShell {
 public:
  void rowsChanged() override {
    ++rowsChanges;
    if (!core || !pauseFirst || core->rows().empty()) return;
    pauseFirst = false;
    // Then one download tick, as the toolbar's pause does: the row shows it.
    core->pause({core->rows().front().id}, true);
    pausedInside = core->rows().front().paused;
  }
  ClientCore* core = nullptr;
  bool pauseFirst = false;
  bool pausedInside = false;
  int rowsChanges = 0;
};

// Service links of sizes around the 198-byte resume header and a larger
// one, and a request by file identifier, from one forwarded command line;
// every file ends byte-identical, the identity is created and "aid" never
// reaches the file, and finished downloads are not saved.
TEST_F(ClientCoreTest, ForwardedLinksAndARequestByIdentifierEndByteIdentical) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  const size_t sizes[] = {1, 197, 198, 199, 3u << 20};
  std::u16string line = u"-d|" + downloads;
  std::vector<std::pair<std::u16string, std::string>> want;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "size-" + std::to_string(sizes[i]) + ".bin";
    const Json f = host(sizes[i], static_cast<int>(i) + 1, name);
    line += u"|" + u16(f["link"].text);
    want.push_back({u16(name), emulatorBytes(sizes[i], static_cast<int>(i) + 1)});
  }
  const Json byId = host(200 * 1024, 9, "by-id.bin");
  line += u"|-q|" + u16(byId["fid"].text) + u"_by-id";
  want.push_back({u"by-id.bin", emulatorBytes(200 * 1024, 9)});

  core->create(line);
  EXPECT_EQ(core->activeTransfers(), static_cast<int32_t>(want.size()));
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }));
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);
  for (const auto& [name, bytes] : want)
    EXPECT_TRUE(test::readBytes(downloads + name) == bytes) << toUtf8(name);
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::listFolder(downloads, entries));
  for (const auto& e : entries) EXPECT_EQ(e.name.find(u".bvtmp"), std::u16string::npos) << toUtf8(e.name);
  // Every row finished, with its raw numbers beside the texts, under the id
  // and link its download had from the start, in queue order.
  ASSERT_EQ(core->rows().size(), core->downloads().count());
  for (size_t i = 0; i < core->rows().size(); ++i) {
    EXPECT_EQ(core->rows()[i].id, core->downloads().items()[i]->id);
    EXPECT_EQ(core->rows()[i].key, core->downloads().items()[i]->record.link);
  }
  for (const TransferRow& row : core->rows()) {
    EXPECT_TRUE(row.finished);
    EXPECT_EQ(row.rowKind, kRowFinished);
    EXPECT_EQ(row.state, kStateReady);
    EXPECT_EQ(row.doneBytes, row.size);
    EXPECT_FALSE(row.file.empty());
  }
  EXPECT_EQ(core->activeTransfers(), 0);
  EXPECT_EQ(core->rows().size(), want.size());
  // The work statistics log was fed: a DOWNLOAD record for every link.
  const std::vector<std::u16string> lines = core->workLog().takePending();
  size_t added = 0;
  for (const auto& l : lines)
    if (l.rfind(u"DOWNLOAD, url: http://", 0) == 0 && l.find(u"/file/") != std::u16string::npos) ++added;
  EXPECT_EQ(added, want.size() - 1);  // the request by identifier has no page link
  ASSERT_TRUE(core->saveEverything());
  const ConfigStore disk = configOnDisk();
  std::u16string uid, aid;
  EXPECT_TRUE(disk.getText(u"uid", uid));
  EXPECT_EQ(uid.size(), 32u);
  EXPECT_FALSE(disk.getText(u"aid", aid));
  int32_t queued = -1;
  EXPECT_TRUE(disk.getInt(u"dgroups", queued));
  EXPECT_EQ(queued, 0);
  // A later start reads the same identity.
#ifndef _WIN32
  const std::string registry = test::readBytes(home.file(u"registry.txt"));
  EXPECT_NE(registry.find("HKLM\\System\\Software\\Config|BootMS="), std::string::npos) << registry;
#endif
  core.reset();
  ASSERT_NO_FATAL_FAILURE(startCore());
  std::u16string again;
  EXPECT_TRUE(core->store().getText(u"uid", again));
  EXPECT_EQ(again, uid);
#ifndef _WIN32
  EXPECT_EQ(test::readBytes(home.file(u"registry.txt")), registry);
#endif
}

// The full save runs in its order: the shell's folder first, then the
// queues and the settings, the shell's placement last, then the file.
TEST_F(ClientCoreTest, SaveEverythingRunsInItsOrder) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  // The first run wrote the settings already; without them here the order
  // of the queues against the settings shows.
  core->store().remove(u"tray");
  ASSERT_TRUE(core->saveEverything());
  ASSERT_EQ(shell.saves.size(), 2u);
  EXPECT_EQ(shell.saves[0].step, "path");
  EXPECT_FALSE(shell.saves[0].downloadQueue || shell.saves[0].uploadQueue || shell.saves[0].settings);
  EXPECT_EQ(shell.saves[1].step, "placement");
  EXPECT_TRUE(shell.saves[1].downloadQueue && shell.saves[1].uploadQueue && shell.saves[1].settings);
  const ConfigStore disk = configOnDisk();
  std::u16string path;
  EXPECT_TRUE(disk.getText(u"path", path));
  EXPECT_EQ(path, u"explorer-folder");
}

// A core dropped in the middle of a download (as a stopped client drops
// its managers) has saved the queue; the next core goes on from the
// temporary file and ends byte-identical.
TEST_F(ClientCoreTest, ADownloadSavedMidwayResumesInTheNextCore) {
  const size_t size = 6u << 20;
  ASSERT_NO_FATAL_FAILURE(startCore());
  // A mirror of the fault server that sends slowly, so the transfer is
  // still under way when the core goes.
  const Json f = host(size, 3, "slow.bin", "[\"fault:rate=262144\"]");
  core->create(u"-d|" + downloads + u"|" + u16(f["link"].text));
  const std::u16string temp = downloads + u"slow.bin" + kTempSuffix;
  ASSERT_TRUE(runUntil([&] {
    const TransferRow* row = core->rows().empty() ? nullptr : &core->rows()[0];
    return row && row->doneBytes > 256 * 1024;
  }));
  ASSERT_TRUE(core->saveEverything());
  core.reset();
  {
    const ConfigStore disk = configOnDisk();
    int32_t queued = 0;
    std::u16string link, file;
    EXPECT_TRUE(disk.getInt(u"dgroups", queued));
    EXPECT_EQ(queued, 1);
    disk.getText(ConfigStore::itemKey(u"surl", 0), link);
    disk.getText(ConfigStore::itemKey(u"file", 0), file);
    EXPECT_EQ(link, u16(f["link"].text));
    EXPECT_EQ(file, downloads + u"slow.bin");
    EXPECT_TRUE(platform::fileExists(temp));
  }
  // The rest comes from a mirror at full speed.
  EXPECT_EQ(host(size, 3, "slow.bin", "[\"m1\"]", f["fid"].text)["link"].text, f["link"].text);
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }, 900));
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);
  EXPECT_TRUE(test::readBytes(downloads + u"slow.bin") == emulatorBytes(size, 3));
}

// From close() on no wake-up reaches the shell, also from the transfers
// it stops: a shell may go right after it, before the core.
TEST_F(ClientCoreTest, NoWakeUpReachesTheShellAfterClose) {
  struct GoneShell : TestShell {
    void wakeUp() override {
      if (gone) ++late;
      TestShell::wakeUp();
    }
    std::atomic<bool> gone{false};
    std::atomic<int> late{0};
  } gone;
  core = std::make_unique<ClientCore>(gone, home.file(u"config"));
  StartOptions options;
  ASSERT_TRUE(platform::programFolder(options.programFolder));
  options.createIdentity = true;
  ASSERT_EQ(core->start(options), StartResult::kOk);
  core->store().setText(u"destdir", downloads);
  // Two slow downloads: their segment threads are at work when the core closes.
  std::u16string line = u"-d|" + downloads;
  for (int i = 0; i < 2; ++i)
    line += u"|" +
            u16(host(4u << 20, 20 + i, "slow" + std::to_string(i) + ".bin", "[\"fault:rate=131072\"]")["link"]
                    .text);
  core->create(line);
  for (int i = 0; i < 100 && !(core->rows().size() == 2 && core->rows()[1].doneBytes > 0); ++i) {
    if (gone.waitForWake(250)) {
      core->advance();
    } else {
      clock.advance(ClientCore::kTickMs);
      core->tick();
    }
  }
  ASSERT_EQ(core->rows().size(), 2u);
  ASSERT_EQ(core->rows()[1].state, kStateTransfer);
  // The shell stops counting as there from the moment it closes the core.
  gone.gone = true;
  core->close();
  core.reset();
  EXPECT_EQ(gone.late.load(), 0);
}

// The service's limit pauses the download and leaves message 151 for the
// window, once; the trace (switched on by the setting) has the change
// with its states' names, its result and what the service answered, with
// secrets masked.
TEST_F(ClientCoreTest, ARefusalLeavesItsMessageAndTheTraceItsCause) {
  ASSERT_NO_FATAL_FAILURE(startCore([](ConfigStore& s) { s.setInt(u"trace", 1); }));
  ASSERT_TRUE(emulator->fault("{\"match\": \"LINK_GET_DIRECT\", \"mode\": \"no\", \"reason\": \"limit\"}"));
  const Json f = host(1000, 4, "limited.bin");
  core->create(u"-d|" + downloads + u"|" + u16(f["link"].text));
  ASSERT_TRUE(core->trace().isOpen());
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }, 60));
  EXPECT_EQ(core->transfersState(), TransfersState::kUnfinished);
  EXPECT_EQ(core->takeRefusals(), std::vector<unsigned>{151});
  EXPECT_TRUE(core->takeRefusals().empty());
  const CoreReport* refused = shell.find(CoreReport::kRefused);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->value, 151);
  EXPECT_FALSE(refused->text.empty());  // the library's text
  ASSERT_EQ(core->rows().size(), 1u);
  const TransferRow& row = core->rows()[0];
  EXPECT_TRUE(row.paused);
  EXPECT_EQ(row.state, kStatePaused);
  EXPECT_NE(row.detail.find(u"limit"), std::u16string::npos) << toUtf8(row.detail);
  // A plain link with a secret in its query fails too; its key is masked.
  core->processCommandLine(u"-d|" + downloads + u"|http://127.0.0.4:1/f/x?pass=Secret-123");
  ASSERT_TRUE(runUntil(
      [&] { return core->rows().size() == 2 && core->rows()[1].state >= kStateTransferFailed; }, 60));
  core->trace().close();  // Windows: no reading of a file another handle writes
  std::string trace = test::readBytes(core->trace().path());
  // States by name, with their numbers beside them.
  EXPECT_NE(trace.find(": resolve-link(4) -> limit(29), result 14 (limit): service answered \"NO,limit"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(".html: none -> resolve-link(4)\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("pass=*****"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Secret-123"), std::string::npos) << trace;
}

// The trace stays within its bound and keeps whole lines, the newest last.
TEST(TraceLogTest, StaysWithinItsBoundAndKeepsWholeLines) {
  ScratchDir dir;
  TraceLog log;
  ASSERT_TRUE(log.open(dir.path(), 4096));
  EXPECT_TRUE(tracing());
  for (int i = 0; i < 400; ++i) {
    StateChange c;
    c.owner = TraceOwner::UploadFile;
    c.key = u"/data/file" + decimal(i) + u".bin";
    c.from = 8;
    c.to = 15;
    c.result = -1;
    c.resultName = u"failed";
    c.detail = u"FTP 451 Transfer aborted";
    traceStateChange(c);
  }
  log.close();
  EXPECT_FALSE(tracing());
  const std::string text = test::readBytes(log.path());
  EXPECT_LE(text.size(), 4096u);
  EXPECT_GT(text.size(), 1024u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("upload /data/file399.bin: 8 -> 15, result -1 (failed): FTP 451 Transfer aborted\n"),
            std::string::npos);
  // Every line is whole: a date at its start.
  size_t at = 0;
  while (at < text.size()) {
    EXPECT_EQ(text[at + 4], '-') << text.substr(at, 40);
    at = text.find('\n', at) + 1;
  }
}

// Uploads with links printed and files arriving identical; a second file
// for an account that does not connect by itself connects it; the queue is
// empty afterwards.
TEST_F(ClientCoreTest, UploadsReportTheirLinksAndArriveIdentical) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  addAccount(u"work");
  const std::string one = test::patternBytes(1, 1), two = test::patternBytes(300 * 1024 + 7, 2);
  std::u16string reply;
  EXPECT_EQ(core->answerRequest(uploadRequest(u"", {localFile(u"one.bin", one), localFile(u"two.bin", two)}),
                                reply),
            0);
  EXPECT_EQ(reply, u"2 file(s) queued for work");
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }));
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);
  for (const auto& [name, bytes] : {std::pair{"one.bin", one}, std::pair{"two.bin", two}}) {
    const Json record = uploaded(name);
    ASSERT_EQ(record.kind, Json::Object) << name;
    EXPECT_TRUE(hostedEquals(record, bytes)) << name;
    const CoreReport* r = shell.find(CoreReport::kUploaded, u16(name));
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(toUtf8(r->text), emulator->get("/state")["files"][record["fid"].text]["link"].text);
  }
  const auto groups = core->groupRows();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].key, u"work");
  EXPECT_EQ(groups[0].state, kGroupConnected);
  EXPECT_EQ(groups[0].stateText, u"brevlin");
  EXPECT_EQ(groups[0].links.size(), 2u);
  ASSERT_TRUE(core->saveEverything());
  int32_t left = -1;
  EXPECT_TRUE(configOnDisk().getInt(ConfigStore::itemKey(u"gsize", 0), left));
  EXPECT_EQ(left, 0);
}

// A paused upload goes nowhere in this run: "until done" ends, and says
// that not everything finished, instead of waiting for it for ever.
TEST_F(ClientCoreTest, APausedUploadSettlesAsUnfinished) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  addAccount(u"work");
  std::u16string reply;
  EXPECT_EQ(
      core->answerRequest(uploadRequest(u"", {localFile(u"held.bin", test::patternBytes(4096, 4))}), reply),
      0);
  ASSERT_EQ(core->uploads().groupCount(), 1u);
  UploadGroup* group = core->uploads().groupAt(0);
  ASSERT_EQ(group->fileCount(), 1u);
  group->fileAt(0)->record.pauseupl = 1;
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }, 60));
  EXPECT_EQ(core->transfersState(), TransfersState::kUnfinished);
  EXPECT_EQ(group->fileAt(0)->state(), kUpPaused);
}

// Without --auto the stored account is not connected at start; an upload
// to it connects it, as the dialog's "use" does.
TEST_F(ClientCoreTest, AnUploadConnectsAnAccountThatDoesNotConnectByItself) {
  ASSERT_NO_FATAL_FAILURE(startCore([](ConfigStore& s) {
    writeAccounts(s, {StoredAccount{u"manual", u"demo", passwordHash(u"demo"), u"brevlin", false}});
  }));
  core->create(u"");
  ASSERT_EQ(core->groupRows().size(), 1u);
  EXPECT_EQ(core->groupRows()[0].state, kGroupIdle);
  const std::string bytes = test::patternBytes(100 * 1024, 3);
  std::u16string reply;
  EXPECT_EQ(core->answerRequest(uploadRequest(u"manual", {localFile(u"manual.bin", bytes)}), reply), 0);
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }));
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);
  EXPECT_TRUE(hostedEquals(uploaded("manual.bin"), bytes));
}

// A forwarded file waits while the one account is still connecting, then
// goes to it; a file for an account that does not exist yet waits until
// that account is added, and the delayed list is saved meanwhile.
TEST_F(ClientCoreTest, FilesWaitForTheirAccount) {
  ASSERT_NO_FATAL_FAILURE(startCore([](ConfigStore& s) {
    writeAccounts(s, {StoredAccount{u"work", u"demo", passwordHash(u"demo"), u"brevlin", true}});
  }));
  const std::string plain = test::patternBytes(20 * 1024, 4), later = test::patternBytes(64 * 1024, 5);
  const std::u16string plainPath = localFile(u"plain.bin", plain);
  const std::u16string laterPath = localFile(u"later.bin", later);
  core->create(plainPath);
  EXPECT_NE(shell.find(CoreReport::kWaitingForAny, plainPath), nullptr);
  std::u16string reply;
  EXPECT_EQ(core->answerRequest(uploadRequest(u"later", {laterPath}), reply), 0);
  const CoreReport* waiting = shell.find(CoreReport::kWaitingFor, laterPath);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->text, u"later");
  ASSERT_TRUE(runUntil([&] { return uploaded("plain.bin").kind == Json::Object; }));
  EXPECT_TRUE(hostedEquals(uploaded("plain.bin"), plain));
  EXPECT_EQ(core->transfersState(), TransfersState::kRunning);  // "later" still waits
  ASSERT_TRUE(core->saveEverything());
  std::u16string delayed;
  EXPECT_TRUE(configOnDisk().getText(ConfigStore::itemKey(u"delayed", 0), delayed));
  EXPECT_EQ(delayed, laterPath);
  // The row of a waiting file has host "?" and status 321.
  const auto waitingRow = std::find_if(core->rows().begin(), core->rows().end(),
                                       [&](const TransferRow& r) { return r.key == laterPath; });
  ASSERT_NE(waitingRow, core->rows().end());
  EXPECT_EQ(waitingRow->hostName, u"?");
  EXPECT_TRUE(waitingRow->upload);
  addAccount(u"later", false);
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }));
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);
  EXPECT_TRUE(hostedEquals(uploaded("later.bin"), later));
  ASSERT_TRUE(core->saveEverything());
  int32_t count = -1;
  EXPECT_TRUE(configOnDisk().getInt(u"delayed", count));
  EXPECT_EQ(count, 0);
}

// An account changed while the client runs survives its saves; removing
// it closes its group for good.
TEST_F(ClientCoreTest, AccountChangesGoIntoTheCoresOwnStore) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  addAccount(u"live");
  ASSERT_TRUE(runUntil([&] {
    return shell.find(CoreReport::kGroupState, u"live") && !core->groupRows().empty() &&
           core->groupRows()[0].state == kGroupConnected;
  }));
  StoredAccount other{u"other", u"o", passwordHash(u"run-secret"), u"brevlin", false};
  std::u16string reply;
  ASSERT_EQ(core->answerRequest(accountAddRequest(other), reply), 0);
  ASSERT_TRUE(core->saveEverything());
  std::vector<StoredAccount> stored = readAccounts(configOnDisk());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].name, u"live");
  EXPECT_EQ(stored[1].hash, passwordHash(u"run-secret"));
  EXPECT_EQ(
      test::readBytes(home.file(u"config") + platform::kPathSeparator + u"config.ini").find("run-secret"),
      std::string::npos);
  ASSERT_EQ(core->answerRequest(accountRemoveRequest(u"live"), reply), 0);
  ASSERT_TRUE(runUntil([&] { return shell.find(CoreReport::kGroupClosed, u"live") != nullptr; }, 10));
  ASSERT_EQ(readAccounts(configOnDisk()).size(), 1u);
}

// An upload cut by the server at about 40 % waits to try again; a core
// dropped then has saved the server's temporary name, and the next core
// appends to that same file from where the server's copy ends.
TEST_F(ClientCoreTest, AnUploadCutMidwayResumesInTheNextCore) {
  const size_t size = 1024 * 1024;
  ASSERT_TRUE(emulator->settings("{\"ftp_list\": [\"fault\"]}"));
  ASSERT_TRUE(ftp.faults("{\"drop_after\": " + std::to_string(size * 2 / 5) + "}"));
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  addAccount(u"work");
  // The fault server's command list is the emulator's for all tests; only
  // what comes after this point is this upload's.
  const size_t earlier = emulator->get("/ftp/commands").items.size();
  const std::string bytes = test::patternBytes(size, 6);
  const std::u16string source = localFile(u"resume.bin", bytes);
  std::u16string reply;
  ASSERT_EQ(core->answerRequest(uploadRequest(u"work", {source}), reply), 0);
  auto fileRow = [&]() -> const TransferRow* {
    for (const auto& r : core->rows())
      if (r.key == source) return &r;
    return nullptr;
  };
  // The cut transfer waits before it tries again (its row names the FTP
  // failure); the temporary name was saved at once, as a resume point.
  ASSERT_TRUE(runUntil([&] { return fileRow() && fileRow()->state == kUpRestart; }));
  EXPECT_FALSE(fileRow()->detail.empty());
  std::u16string temporary;
  ASSERT_TRUE(configOnDisk().getText(ConfigStore::itemKey(u"dst", 0), temporary));
  EXPECT_FALSE(temporary.empty());
  core.reset();
  ASSERT_TRUE(ftp.resetFaults());
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  uint64_t resumedAt = 0;
  ASSERT_TRUE(runUntil([&] {
    if (const TransferRow* r = fileRow(); r && r->state == kUpTransfer && resumedAt == 0)
      resumedAt = r->doneBytes;
    return core->transfersState() != TransfersState::kRunning;
  }));
  EXPECT_EQ(core->transfersState(), TransfersState::kFinished);
  EXPECT_TRUE(hostedEquals(uploaded("resume.bin"), bytes));
  EXPECT_GE(resumedAt, size / 4);
  const Json commands = emulator->get("/ftp/commands");
  size_t appends = 0;
  for (size_t i = earlier; i < commands.items.size(); ++i) {
    const Json& c = commands.items[i];
    if (c.text.rfind("APPE", 0) != 0) continue;
    ++appends;
    EXPECT_EQ(c.text, "APPE " + toUtf8(temporary));
  }
  EXPECT_GE(appends, 2u);
}

// An upload moves on as soon as each of its workers ends: with no tick of
// the clock at all after the account was added, the group connects and the
// file is hashed, checked, sent and registered on wake-ups alone.
TEST_F(ClientCoreTest, AnUploadRunsThroughItsWorkersOnWakeUpsAlone) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  addAccount(u"work");
  const std::string bytes = test::patternBytes(50 * 1024, 7);
  std::u16string reply;
  ASSERT_EQ(core->answerRequest(uploadRequest(u"work", {localFile(u"woken.bin", bytes)}), reply), 0);
  for (int i = 0; i < 40 && !shell.find(CoreReport::kUploaded, u"woken.bin"); ++i) {
    if (!shell.waitForWake(10000)) break;
    core->advance();
  }
  ASSERT_NE(shell.find(CoreReport::kUploaded, u"woken.bin"), nullptr);
  EXPECT_TRUE(hostedEquals(uploaded("woken.bin"), bytes));
}

// The core tells the watch of the links: an upload alone that got its link
// is offered the shutdown once its settling is over, though nothing is
// listed any more.
TEST_F(ClientCoreTest, AnUploadAloneIsOfferedTheShutdownAfterItsSettling) {
  ASSERT_NO_FATAL_FAILURE(startCore());
  core->create(u"");
  core->settings().poweroff = 1;
  addAccount(u"work");
  std::u16string reply;
  ASSERT_EQ(core->answerRequest(uploadRequest(u"work", {localFile(u"alone.bin", "alone")}), reply), 0);
  ASSERT_TRUE(runUntil([&] { return core->transfersState() != TransfersState::kRunning; }));
  ASSERT_EQ(core->transfersState(), TransfersState::kFinished);
  ASSERT_EQ(core->activeTransfers(), 0);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(core->shutdownDue()) << i;
  EXPECT_TRUE(core->shutdownDue());
  core->shutdownOffered();
  EXPECT_FALSE(core->shutdownDue());
}

// Shutdown after transfers: running, ended, and after a change of the
// queues six settling steps before it is judged again.
TEST(ShutdownWatchTest, FollowsTheTransfersAndSettlesAfterChanges) {
  ShutdownWatch w;
  w.tick(1);
  EXPECT_EQ(w.state(), ShutdownWatch::kRunning);
  w.tick(0);
  EXPECT_EQ(w.state(), ShutdownWatch::kEnded);
  EXPECT_FALSE(w.settleTick(0, 1, false));  // "poweroff" off: back to idle
  EXPECT_EQ(w.state(), ShutdownWatch::kIdle);
  w.tick(1);
  w.tick(0);
  EXPECT_TRUE(w.settleTick(0, 1, true));
  EXPECT_TRUE(w.settleTick(0, 1, true));  // the user is busy: asked again
  w.countChanged();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(w.settleTick(0, 1, true)) << i;
  EXPECT_EQ(w.state(), 8);
  EXPECT_FALSE(w.settleTick(0, 1, true));
  EXPECT_EQ(w.state(), ShutdownWatch::kEnded);  // a download is still listed
  w.offered();
  EXPECT_EQ(w.state(), ShutdownWatch::kIdle);
  w.countChanged();
  for (int i = 0; i < 6; ++i) w.settleTick(0, 0, true);
  EXPECT_EQ(w.state(), ShutdownWatch::kIdle);  // nothing listed, nothing runs
}

// Uploads leave the queue when they get their link, so a run of uploads
// alone leaves nothing listed: the link it got is what offers the shutdown.
// Uploads that ended without a link (removed, cancelled) offer nothing, and
// the link counts for one judgement only.
TEST(ShutdownWatchTest, ARunOfUploadsAloneIsOfferedTheShutdown) {
  struct Case {
    const char* name;
    bool linked;
    int32_t activeAtEnd;
    int32_t settled;
  };
  const Case cases[] = {
      {"linked", true, 0, ShutdownWatch::kEnded},
      {"removed without a link", false, 0, ShutdownWatch::kIdle},
      {"linked, more still running", true, 1, ShutdownWatch::kRunning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShutdownWatch w;
    w.countChanged();  // the upload joins
    w.tick(1);
    if (c.linked) w.uploadLinked();
    w.countChanged();  // and leaves
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(w.settleTick(c.activeAtEnd, 0, true)) << i;
    EXPECT_EQ(w.state(), c.settled);
  }
  ShutdownWatch w;
  w.uploadLinked();
  w.countChanged();
  for (int i = 0; i < 6; ++i) w.settleTick(0, 0, true);
  EXPECT_TRUE(w.settleTick(0, 0, true));
  w.offered();
  w.countChanged();  // e.g. a removed row: the old link offers nothing again
  for (int i = 0; i < 6; ++i) w.settleTick(0, 0, true);
  EXPECT_EQ(w.state(), ShutdownWatch::kIdle);
}

// The shell hears of the rows once a call is done, and may command the core
// from inside that: a pause given while the rows are told takes effect
// before the call returns. Commands go by id; an id that left is passed over.
TEST_F(ClientCoreTest, TheShellCommandsTransfersByIdFromInsideTheCoresEvents) {
  CommandingShell commanding;
  ASSERT_NO_FATAL_FAILURE(startCore({}, &commanding));
  core->holdSlots();  // nothing runs: the links lead nowhere anyway
  commanding.core = core.get();
  commanding.pauseFirst = true;
  commanding.rowsChanges = 0;
  // The new downloads' rows reach the shell once create() has returned; its
  // handler pauses the first one from inside.
  core->create(u"-d|" + downloads + u"|http://127.0.0.1:9/a.bin|http://127.0.0.1:9/b.bin");
  ASSERT_EQ(core->rows().size(), 2u);
  EXPECT_TRUE(commanding.pausedInside) << "the pause's own row came inside the handler";
  EXPECT_TRUE(core->rows()[0].paused);
  EXPECT_FALSE(core->rows()[1].paused);
  EXPECT_EQ(core->activeTransfers(), 1);
  EXPECT_EQ(commanding.rowsChanges, 2);  // the new rows', then the pause's
  core->tick();
  EXPECT_TRUE(core->rows()[0].paused);

  const uint64_t a = core->rows()[0].id;
  const uint64_t b = core->rows()[1].id;
  EXPECT_NE(a, b);
  core->resume({a}, true);
  EXPECT_FALSE(core->row(a)->paused);
  EXPECT_EQ(core->activeTransfers(), 2);
  // Removed: the row goes with the tick that takes the download out; its id
  // then names nothing, and a command with it does nothing.
  core->remove({b});
  for (int i = 0; i < 20 && core->row(b); ++i) {
    if (commanding.waitForWake(250)) core->advance();
    core->tick();
  }
  EXPECT_EQ(core->row(b), nullptr);
  ASSERT_EQ(core->rows().size(), 1u);
  EXPECT_EQ(core->rows()[0].id, a);
  EXPECT_EQ(core->activeTransfers(), 1);
  core->pause({b});
  core->remove({b, 424242});
  EXPECT_EQ(core->rows().size(), 1u);
  EXPECT_EQ(core->downloads().count(), 1u);
}

}  // namespace
}  // namespace brevlin
