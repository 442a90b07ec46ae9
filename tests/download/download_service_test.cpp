// Downloads that start at the service: service links and file identifiers
// resolved by the emulator, whose nginx mirrors and fault mirror serve the
// bytes; every refusal of the service ends in its state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/config_store.h"
#include "core/text.h"
#include "download/download_network.h"
#include "download/download_recorder.h"
#include "framework/fake_ticks.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "servers/emulator.h"
#include "download/download_recorder.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::Json;
using test::ScratchDir;
using test::ServiceEmulator;

// The emulator's generated content for {size, seed}.
std::string emulatorBytes(size_t size, int seed) {
  std::string block(65536, '\0');
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(block, 0, std::min(block.size(), size - out.size()));
  return out;
}


class DownloadService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    emulator = ServiceEmulator::shared(why);
    if (!emulator) GTEST_SKIP() << why;
    ASSERT_TRUE(emulator->clean());
    config.setInt(u"download", 3);
    config.setInt(u"attempts", 3);
    config.setInt(u"timeout", 10);
  }

  std::unique_ptr<DownloadNetwork> newNetwork(DownloadEvents* events = nullptr) {
    auto net = std::make_unique<DownloadNetwork>(config, nullptr, events);
    net->setIdentity(u"TESTAID", u"");
    net->endpoint = emulator->endpoint();
    return net;
  }

  // Hosts a file of generated content; its view (link, fid, size, md5).
  Json host(size_t size, int seed, const std::string& mirrors, bool s0) {
    Json out;
    EXPECT_TRUE(emulator->post("/files",
                               "{\"name\": \"f" + std::to_string(size) + ".bin\", \"size\": " +
                                   std::to_string(size) + ", \"seed\": " + std::to_string(seed) +
                                   ", \"mirrors\": " + mirrors + ", \"s0\": " + (s0 ? "true" : "false") + "}",
                               &out));
    return out;
  }

  DownloadRequest request(const Json& file, bool byId) const {
    DownloadRequest r;
    r.link = fromUtf8(file["link"].text);
    r.dir = platform::withTrailingSeparator(dir.path());
    r.isServiceLink = true;
    if (byId) r.fileId = fromUtf8(file["fid"].text);
    return r;
  }

  static bool tickUntil(DownloadNetwork& net, const std::function<bool()>& done, uint32_t timeoutMs) {
    for (uint32_t waited = 0; waited < timeoutMs; waited += 20) {
      net.tick();
      if (done()) return true;
      platform::sleepMs(20);
    }
    return false;
  }

  // Refusal pauses and retry pauses pass twenty times as fast; the
  // sockets' deadlines stay as they are.
  test::FastTicks ticks;
  ServiceEmulator* emulator = nullptr;
  ScratchDir dir;
  ConfigStore config;
};

TEST_F(DownloadService, LinksAndIdentifiersOfEveryAwkwardSizeEndByteIdentical) {
  struct Case {
    size_t size;
    bool byId;
    std::string mirrors;
    bool s0;
  } cases[] = {
      {1, false, "[\"m1\", \"m2\"]", true},
      {197, true, "[\"m1\"]", false},
      {198, false, "[\"m2\", \"m1\"]", true},
      {199, true, "[\"m1\", \"m2\"]", true},
      {3 * 1048576, false, "[\"m1\", \"m2\", \"m1\", \"m2\"]", true},
      {3 * 1048576 + 1, true, "[\"m2\"]", false},
      {100 * 1048576, false, "[\"m1\", \"m2\", \"m2\", \"m1\"]", true},
  };

  int seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.byId ? " by identifier" : " by link"));
    const Json file = host(c.size, ++seed, c.mirrors, c.s0);
    auto net = newNetwork();
    ASSERT_TRUE(net->addDownload(request(file, c.byId)));
    EXPECT_EQ(c.byId ? kStateResolveId : kStateResolveLink, net->items()[0]->state());
    ASSERT_TRUE(tickUntil(
        *net, [&] { return net->items()[0]->state() == kStateReady; }, 120000))
        << "state " << net->items()[0]->state();
    const std::u16string path = net->items()[0]->record.shared(&DownloadRecord::file);
    EXPECT_EQ(platform::withTrailingSeparator(dir.path()) + fromUtf8(file["name"].text), path);
    EXPECT_TRUE(test::readBytes(path) == emulatorBytes(c.size, seed));
    EXPECT_EQ(c.size, net->items()[0]->record.size());
    platform::deleteFile(path);
  }
}

TEST_F(DownloadService, EveryRefusalEndsInItsState) {
  const Json file = host(4096, 3, "[\"m1\"]", false);
  struct Case {
    const char* reason;  // "NO,<reason>" to LINK_GET_DIRECT; "" for no answer at all
    int32_t state;
    int32_t refusal;  // the main window's message, or 0
  } cases[] = {
      {"limit", kStateLimit, kRefusedLimit},
      {"password", kStateCodeRefused, 0},
      {"bad action", kStateCodeRefused, 0},
      {"points", kStateNoPoints, 0},
      {"error", kStateUnexpected, 0},
      {"no servers", kStateNoServers, 0},
      {"not exists", kStateMissing, 0},
      {"cheater", kStateLinkRefused, 0},
      {"Bad Link", kStateLinkRefused, 0},
      {"old version", kStateOldVersion, kRefusedOldVersion},
      {"banned", kStateBanned, kRefusedBanned},
      {"limit reached", kStateUnexpected, 0},
      {"", kStateNoAnswer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_TRUE(emulator->post("/faults/clear", "{}"));
    const std::string rule =
        *c.reason ? std::string("{\"match\": \"LINK_GET_DIRECT\", \"mode\": \"no\", \"reason\": \"") +
                        c.reason + "\"}"
                  : std::string("{\"match\": \"LINK_GET_DIRECT\", \"mode\": \"close\"}");
    ASSERT_TRUE(emulator->fault(rule));
    test::DownloadRecorder recorder;
    auto net = newNetwork(&recorder);
    ASSERT_TRUE(net->addDownload(request(file, false)));
    ASSERT_TRUE(tickUntil(
        *net, [&] { return net->items()[0]->state() == c.state; }, 20000))
        << "state " << net->items()[0]->state();
    // The refusals that raise the main window's message flag do so when
    // their state ends; shown here for the first one only, to keep it short.
    if (c.refusal == kRefusedLimit) {
      ASSERT_TRUE(tickUntil(
          *net, [&] { return net->items()[0]->state() == kStatePaused; }, 20000));
      EXPECT_TRUE(recorder.refused(c.refusal));
      EXPECT_EQ(1, net->items()[0]->record.paused);
    }
  }
  // Any refusal of an identifier counts as a refused link.
  ASSERT_TRUE(emulator->post("/faults/clear", "{}"));
  ASSERT_TRUE(emulator->fault("{\"match\": \"LINK_GET_BY_ID\", \"mode\": \"no\", \"reason\": \"whatever\"}"));
  auto net = newNetwork();
  ASSERT_TRUE(net->addDownload(request(file, true)));
  EXPECT_TRUE(tickUntil(
      *net, [&] { return net->items()[0]->state() == kStateLinkRefused; }, 20000));
}

TEST_F(DownloadService, RefusedPremiumCodeContinuesAsAFreeDownload) {
  const Json file = host(70000, 4, "[\"m1\", \"m2\"]", false);
  auto net = newNetwork();
  DownloadRequest r = request(file, false);
  r.premiumCode = u"NOT-A-CODE";
  ASSERT_TRUE(emulator->fault(
      "{\"match\": \"LINK_GET_DIRECT\", \"mode\": \"no\", \"reason\": \"password\", \"times\": 1}"));
  ASSERT_TRUE(net->addDownload(r));
  ASSERT_TRUE(tickUntil(
      *net, [&] { return net->items()[0]->state() == kStateCodeDropped; }, 20000));
  EXPECT_TRUE(net->items()[0]->record.premiumCode.empty());
  ASSERT_TRUE(tickUntil(
      *net, [&] { return net->items()[0]->state() == kStateReady; }, 30000));
  EXPECT_TRUE(test::readBytes(net->items()[0]->record.shared(&DownloadRecord::file)) ==
              emulatorBytes(70000, 4));
  EXPECT_NE(std::string::npos, emulator->lastBody("action=LINK_GET_DIRECT").find("free_link=1"));
}

TEST_F(DownloadService, FaultMirrorsNeverGiveAWrongFile) {
  // A mirror that drops its connections still gives the whole file; a mirror
  // that answers 500 is left out by the probe.
  const size_t size = 2 * 1048576 + 3;
  const Json file = host(size, 5, "[\"fault:drop=200000\", \"fault:status=500\"]", true);
  auto net = newNetwork();
  ASSERT_TRUE(net->addDownload(request(file, false)));
  ASSERT_TRUE(tickUntil(
      *net, [&] { return net->items()[0]->state() == kStateReady; }, 120000))
      << "state " << net->items()[0]->state();
  EXPECT_TRUE(test::readBytes(net->items()[0]->record.shared(&DownloadRecord::file)) ==
              emulatorBytes(size, 5));

  // A mirror that answers a range with the whole file stops the transfer.
  const Json whole = host(3 * 1048576, 7, "[\"fault:norange\"]", true);
  auto net3 = newNetwork();
  ASSERT_TRUE(net3->addDownload(request(whole, false)));
  EXPECT_TRUE(tickUntil(
      *net3, [&] { return net3->items()[0]->state() == kStateNoRanges; }, 60000))
      << "state " << net3->items()[0]->state();
  EXPECT_FALSE(platform::fileExists(net3->items()[0]->record.shared(&DownloadRecord::file)));

  // A page whose GET redirects to the file is followed.
  const Json paged = host(150000, 8, "[\"fault:headpage=m1\"]", true);
  auto net4 = newNetwork();
  ASSERT_TRUE(net4->addDownload(request(paged, false)));
  ASSERT_TRUE(tickUntil(
      *net4, [&] { return net4->items()[0]->state() == kStateReady; }, 60000))
      << "state " << net4->items()[0]->state();
  EXPECT_TRUE(test::readBytes(net4->items()[0]->record.shared(&DownloadRecord::file)) ==
              emulatorBytes(150000, 8));

  // The fault mirror's redirect loop and missing length are never good links.
  const Json bad = host(5000, 6, "[\"fault:loop\", \"fault:nolength\"]", true);
  auto net2 = newNetwork();
  ASSERT_TRUE(net2->addDownload(request(bad, false)));
  EXPECT_TRUE(tickUntil(
      *net2, [&] { return net2->items()[0]->state() == kStateLinkRefused; }, 60000))
      << "state " << net2->items()[0]->state();
  EXPECT_TRUE(net2->items()[0]->record.file.empty());
}

TEST_F(DownloadService, AMirrorOfAnotherSizeNeverGivesAWrongFile) {
  // The odd mirror is the last link, so its probe starts first; the size
  // most links agree on wins whichever answers first. Two links that
  // disagree leave nothing to trust: the link counts as refused.
  const size_t size = 1048576 + 77;
  struct Case {
    const char* mirrors;
    int32_t state;
  } cases[] = {
      {"[\"m1\", \"m2\", \"fault:size=+1000\"]", kStateReady},
      {"[\"m1\", \"m2\", \"fault:size=-1000\"]", kStateReady},
      {"[\"m1\", \"fault:size=+1000,delay=0.2\", \"m2\"]", kStateReady},
      {"[\"m1\", \"fault:size=+1000\"]", kStateLinkRefused},
  };
  int seed = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mirrors);
    const Json file = host(size, ++seed, c.mirrors, true);
    auto net = newNetwork();
    ASSERT_TRUE(net->addDownload(request(file, false)));
    ASSERT_TRUE(tickUntil(
        *net, [&] { return net->items()[0]->state() == c.state; }, 60000))
        << "state " << net->items()[0]->state();
    const DownloadRecord& rec = net->items()[0]->record;
    if (c.state == kStateReady) {
      EXPECT_EQ(size, rec.size());
      EXPECT_TRUE(test::readBytes(rec.shared(&DownloadRecord::file)) == emulatorBytes(size, seed));
    } else {
      EXPECT_TRUE(rec.file.empty());
      EXPECT_TRUE(rec.goodLinks.empty());
    }
  }
}

}  // namespace
}  // namespace brevlin
