// The client core's test fixture: the core started as a shell starts it,
// against the service emulator and its mirrors and FTP servers, with a test
// shell that records what the core reports and a test clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_core.h"
#include "client/client_requests.h"
#include "core/md5.h"
#include "core/text.h"
#include "download/download_network.h"
#include "framework/fake_ticks.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "servers/emulator.h"
#include "servers/ftp_emulator.h"
#include "support/test_support.h"
#include "upload/upload_network.h"

namespace brevlin::coretest {

using test::Json;
using test::ScratchDir;

// The shell of the tests: records what the core reports and lets the test
// wait for a wake-up from a worker.
class TestShell : public ClientCoreCallback {
 public:
  void wakeUp() override {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = true;
    cv_.notify_all();
  }
  void saveExplorerPath(ConfigStore& store) override {
    saves.push_back({"path", store.has(u"dgroups"), store.has(u"groups"), store.has(u"tray")});
    store.setText(u"path", u"explorer-folder");
  }
  void savePlacement(ConfigStore& store) override {
    saves.push_back({"placement", store.has(u"dgroups"), store.has(u"groups"), store.has(u"tray")});
    store.setInt(u"maximized", 1);
  }
  void report(const CoreReport& r) override { reports.push_back(r); }

  // True when a worker woke the shell within `ms`.
  bool waitForWake(uint32_t ms) {
    std::unique_lock<std::mutex> hold(lock_);
    cv_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return woken_; });
    const bool woken = woken_;
    woken_ = false;
    return woken;
  }

  const CoreReport* find(CoreReport::Kind kind, const std::u16string& subject = {}) const {
    for (const auto& r : reports)
      if (r.kind == kind && (subject.empty() || r.subject == subject)) return &r;
    return nullptr;
  }

  struct Save {
    std::string step;
    bool downloadQueue, uploadQueue, settings;  // in the store at that step
  };
  std::vector<Save> saves;
  std::vector<CoreReport> reports;

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool woken_ = false;
};

class ClientCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    emulator = test::ServiceEmulator::shared(why);
    if (!emulator) GTEST_SKIP() << why;
    // Each case starts from the emulator's first state: an upload registered
    // by an earlier case must not answer for this one's file of that name.
    ASSERT_TRUE(emulator->reset());
    ASSERT_TRUE(emulator->clean());
    ASSERT_TRUE(ftp.start()) << ftp.why();
    ASSERT_TRUE(ftp.resetFaults());
    platform::currentFolder(startFolder_);
    test::setEnv("BREVLIN_SERVICE_HOST", emulator->serviceHost().c_str());
    test::setEnv("BREVLIN_REGISTRY", toUtf8(home.file(u"registry.txt")).c_str());
    downloads = platform::withTrailingSeparator(home.file(u"downloads"));
    platform::createFolderTree(downloads);
  }

  void TearDown() override {
    core.reset();
    if (emulator) {
      ftp.resetFaults();
      emulator->clean();
    }
    test::setEnv("BREVLIN_SERVICE_HOST", "");
    if (!startFolder_.empty()) platform::setCurrentFolder(startFolder_);
  }

  // A core started as a shell starts it, over config.ini in home/config.
  // `with`: the shell, when not the fixture's; `programFolder`: when not
  // the test program's own.
  void startCore(const std::function<void(ConfigStore&)>& before = {}, TestShell* with = nullptr,
                 const std::u16string& programFolder = {}) {
    core = std::make_unique<ClientCore>(with ? *with : shell, home.file(u"config"));
    StartOptions options;
    options.programFolder = programFolder;
    if (programFolder.empty()) {
      ASSERT_TRUE(platform::programFolder(options.programFolder));
    }
    options.lcid = 1033;
    options.createIdentity = true;
    ASSERT_EQ(core->start(options), StartResult::kOk);
    core->store().setText(u"destdir", downloads);
    if (before) before(core->store());
  }

  // Whether any worker of the core is still at work.
  bool workersRunning() {
    auto busy = [](const CommandRunner& r) { return r.hasThread() && !r.isFinished(); };
    for (const auto& item : core->downloads().items())
      if (busy(item->runner)) return true;
    Network& up = core->uploads();
    for (size_t g = 0; g < up.groupCount(); ++g) {
      const UploadGroup* group = up.groupAt(static_cast<int64_t>(g));
      if (busy(group->runner)) return true;
      for (const auto& f : group->files)
        if (busy(f->runner)) return true;
    }
    return false;
  }

  // The shell's loop on a test clock: a wake-up advances the core; while
  // no worker runs, the clock jumps a second and the core ticks. `ticks`
  // counts the test seconds used.
  bool runUntil(const std::function<bool()>& done, int maxTicks = 600) {
    for (int ticks = 0; ticks < maxTicks;) {
      if (done()) return true;
      // A busy worker's end wakes the wait; a long transfer is looked at
      // every quarter second.
      if (shell.waitForWake(workersRunning() ? 250 : 0)) {
        core->advance();
        continue;
      }
      clock.advance(ClientCore::kTickMs);
      core->tick();
      ++ticks;
      ticksUsed = ticks;
    }
    return done();
  }

  // Hosts a file of generated content (`fid`: replaces that file).
  Json host(size_t size, int seed, const std::string& name, const std::string& mirrors = "[\"m1\", \"m2\"]",
            const std::string& fid = {}) {
    Json out;
    EXPECT_TRUE(emulator->post("/files",
                               "{\"name\": \"" + name + "\", \"size\": " + std::to_string(size) +
                                   ", \"seed\": " + std::to_string(seed) + ", \"mirrors\": " + mirrors +
                                   (fid.empty() ? std::string() : ", \"fid\": \"" + fid + "\"") + "}",
                               &out));
    return out;
  }

  // The emulator's generated content for {size, seed}.
  static std::string emulatorBytes(size_t size, int seed) {
    std::string block(65536, '\0');
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
    std::string out;
    while (out.size() < size) out.append(block, 0, std::min(block.size(), size - out.size()));
    return out;
  }

  std::u16string localFile(const std::u16string& name, const std::string& bytes) {
    const std::u16string path = home.file(name);
    test::writeBytes(path, bytes);
    return path;
  }

  // "demo" on the emulator, stored and connected as "account add" does.
  void addAccount(const std::u16string& name, bool autoConnect = true) {
    StoredAccount entry;
    entry.name = name;
    entry.login = u"demo";
    entry.hash = passwordHash(u"demo");
    entry.project = u"brevlin";
    entry.autoConnect = autoConnect;
    std::u16string reply;
    ASSERT_EQ(core->answerRequest(accountAddRequest(entry), reply), 0) << toUtf8(reply);
  }

  // The emulator's record of the registered upload of that name.
  Json uploaded(const std::string& name) {
    const Json state = emulator->get("/state");
    const Json& uploads = state["uploads"];
    for (size_t i = 0; i < uploads.size(); ++i)
      if (uploads[i]["name"].text == name) return uploads[i];
    return {};
  }

  bool hostedEquals(const Json& upload, const std::string& bytes) {
    const Json files = emulator->get("/state")["files"];
    const Json& file = files[upload["fid"].text];
    return file["size"].number == static_cast<double>(bytes.size()) && file["md5"].text == md5HexBytes(bytes);
  }

  ConfigStore configOnDisk() {
    ConfigStore disk(home.file(u"config"));
    EXPECT_TRUE(disk.load(ClientCore::kConfigFile));
    return disk;
  }

  test::ServiceEmulator* emulator = nullptr;
  test::FtpEmulator ftp;
  ScratchDir home;
  std::u16string downloads;
  test::FakeTicks clock;
  TestShell shell;
  std::unique_ptr<ClientCore> core;
  int ticksUsed = 0;

 private:
  std::u16string startFolder_;
};

inline std::u16string u16(const std::string& s) { return fromUtf8(s); }

}  // namespace brevlin::coretest
