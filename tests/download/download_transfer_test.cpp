// Downloads against real servers on loopback: nginx for whole downloads of
// every awkward size, and the in-process range server where the test must
// count what was sent or switch faults on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/config_store.h"
#include "core/text.h"
#include "download/download_network.h"
#include "download/http_download.h"
#include "download/http_probe.h"
#include "download/range_server.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "servers/nginx_server.h"
#include "servers/scripted_server.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::RangeFaults;
using test::RangeServer;
using test::ScratchDir;

using test::patternBytes;

bool tickUntil(DownloadNetwork& network, const std::function<bool()>& done, uint32_t timeoutMs) {
  for (uint32_t waited = 0; waited < timeoutMs; waited += 20) {
    network.tick();
    if (done()) return true;
    platform::sleepMs(20);
  }
  return false;
}

bool stateIs(DownloadNetwork& network, size_t i, int32_t state) {
  return network.count() > i && network.items()[i]->state() == state;
}

// Runs `work` on a thread of its own and waits for it at most `seconds`.
// False when it had not returned by then: `cut` is called to end it (so a
// wait that missed its wake-up fails the test instead of hanging it), and
// the thread is awaited.
bool endsWithin(int seconds, const std::function<void()>& work, const std::function<void()>& cut) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  } shared;
  platform::Thread thread;
  thread.start([&] {
    work();
    std::lock_guard<std::mutex> g(shared.m);
    shared.done = true;
    shared.cv.notify_all();
  });
  bool ended;
  {
    std::unique_lock<std::mutex> g(shared.m);
    ended = shared.cv.wait_for(g, std::chrono::seconds(seconds), [&] { return shared.done; });
  }
  if (!ended) cut();
  thread.join();
  return ended;
}

class DownloadNet : public ::testing::Test {
 protected:
  void SetUp() override {
    config.setInt(u"download", 3);
    config.setInt(u"attempts", 3);
    config.setInt(u"timeout", 10);
  }
  DownloadRequest plain(const std::u16string& link) const {
    DownloadRequest r;
    r.link = link;
    r.dir = platform::withTrailingSeparator(dir.path());
    return r;
  }
  std::u16string finishedFile(size_t i = 0) {
    return network.items()[i]->record.shared(&DownloadRecord::file);
  }

  ScratchDir dir;
  ConfigStore config;
  DownloadNetwork network{config};
};

// ---- Whole downloads ------------------------------------------------------------

TEST_F(DownloadNet, PlainUrlsOfEveryAwkwardSizeEndByteIdentical) {
  test::NginxServer nginx;
  if (!nginx.start()) GTEST_SKIP() << nginx.why();
  const size_t sizes[] = {1, 197, 198, 199, 3 * 1048576};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = "s" + std::to_string(size) + ".bin";
    const std::string source = patternBytes(size, static_cast<uint32_t>(size));
    nginx.put(name, source);
    DownloadNetwork net(config);
    ASSERT_TRUE(net.addDownload(plain(nginx.url("/" + name))));
    ASSERT_TRUE(tickUntil(
        net, [&] { return stateIs(net, 0, kStateReady); }, 60000))
        << "state " << net.items()[0]->state();
    const std::u16string file = net.items()[0]->record.shared(&DownloadRecord::file);
    EXPECT_EQ(platform::withTrailingSeparator(dir.path()) + fromLatin1(name), file);
    EXPECT_TRUE(test::readBytes(file) == source);
    EXPECT_FALSE(platform::fileExists(file + kTempSuffix));
    EXPECT_EQ(fromLatin1(name), net.items()[0]->record.shared(&DownloadRecord::name));
  }
}

// ---- The transfer on its own ------------------------------------------------------

struct Transfer {
  explicit Transfer(const std::u16string& folder) {
    record.dir = platform::withTrailingSeparator(folder);
    download.bind(kStateTransfer, nullptr, nullptr, &record);
  }
  int32_t run() {
    download.begin();
    download.run();
    return download.result;
  }
  DownloadRecord record;
  HttpDownload download;
};

TEST(DownloadTransfer, ThreadCountFollowsTheLinks) {
  // Nine requests of 1 MiB: enough for eight slots.
  const std::string source = patternBytes(9 * 1048576);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  struct Case {
    const char* what;
    bool service, single;
    int goodLinks, usedLinks;
    int32_t threads;
  } cases[] = {
      {"four good links", true, false, 4, 0, 8},
      {"one good link", true, false, 1, 0, 2},
      {"a plain URL", false, false, 1, 0, 4},
      {"a single-thread link", true, true, 3, 0, 1},
      {"a retry whose links were handed out", true, false, 0, 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Transfer t(dir.path());
    t.record.isServiceLink = c.service;
    t.record.singleThread = c.single;
    t.record.name = u"f.bin";
    t.record.setSize(source.size());
    for (int i = 0; i < c.goodLinks; ++i)
      t.record.goodLinks.push_back(server.url("/f/x?m=" + std::to_string(i)));
    for (int i = 0; i < c.usedLinks; ++i)
      t.record.usedLinks.push_back(server.url("/f/x?u=" + std::to_string(i)));
    server.clearCounts();
    // Every slot's first request is held until all of them are open.
    server.gatherGets(static_cast<size_t>(c.threads), 20000);
    ASSERT_EQ(1, t.run());
    EXPECT_EQ(c.threads, t.download.threadCount);
    int slotsUsed = 0;
    for (const auto& thread : t.download.threads) slotsUsed += thread.url.empty() ? 0 : 1;
    EXPECT_EQ(c.threads, slotsUsed);
    EXPECT_GE(server.mostAtOnce(), static_cast<size_t>(c.threads));  // all of them at once
    EXPECT_TRUE(test::readBytes(t.record.shared(&DownloadRecord::file) + kTempSuffix) == source);
  }
}

TEST(DownloadTransfer, RequestsCoverEveryByteOnceAndTheHeaderLast) {
  const std::string source = patternBytes(3 * 1048576 + 12345);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  ScratchDir dir;
  Transfer t(dir.path());
  t.record.link = server.url("/f/a.bin");
  t.record.goodLinks.push_back(t.record.link);
  t.record.setSize(source.size());
  ASSERT_EQ(1, t.run());
  EXPECT_EQ(4, t.download.threadCount);
  auto ranges = server.ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(std::make_pair(int64_t{0}, int64_t{197}), ranges.back());
  ranges.pop_back();
  std::sort(ranges.begin(), ranges.end());
  int64_t next = 198;
  for (const auto& r : ranges) {
    EXPECT_EQ(next, r.first);  // no gap, no overlap
    next = r.second + 1;
  }
  EXPECT_EQ(static_cast<int64_t>(source.size()), next);
  EXPECT_EQ(source.size(), server.settledBodyBytes());
  EXPECT_TRUE(test::readBytes(t.record.shared(&DownloadRecord::file) + kTempSuffix) == source);
}

// Answers that end early, just before, at and after the edge of a receive
// bank: each request goes on exactly where the last one stopped, so no byte
// is fetched twice and none is skipped.
TEST(DownloadTransfer, EarlyEndsAtBankEdgesResumeAtTheExactByte) {
  const std::string source = patternBytes(3 * 1048576 + 777);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  const int64_t bank = static_cast<int64_t>(HttpThreadBanksManager::kBankBytes);
  for (int64_t drop : {bank - 1, bank, bank + 1, 3 * bank + 5000}) {
    SCOPED_TRACE(drop);
    RangeFaults f;
    f.dropAfter = drop;
    server.setFaults(f);
    server.clearCounts();
    ScratchDir dir;
    Transfer t(dir.path());
    t.record.link = server.url("/f/e.bin");
    t.record.goodLinks.push_back(t.record.link);
    t.record.setSize(source.size());
    ASSERT_EQ(1, t.run());
    EXPECT_TRUE(test::readBytes(t.record.shared(&DownloadRecord::file) + kTempSuffix) == source);
    EXPECT_EQ(source.size(), server.settledBodyBytes());  // bytes 0 to 197 only once, at the end
    for (const auto& r : server.ranges())
      if (r.first != 0) {
        EXPECT_LE(r.second - r.first + 1, static_cast<int64_t>(kMiB));  // 1 MiB requests below 16 MiB
      }
  }
}

// With a pass period far longer than the test, the transfer still ends: the
// end of every request, and of the last one, wakes the loop, and the
// last-bytes step ends with its request. A missed wake-up would wait the
// whole pass (and fail the watchdog).
TEST(DownloadTransfer, TheLoopWakesAtEveryRequestEndNotAtItsPassTimer) {
  struct Case {
    const char* what;
    size_t size;
    int64_t dropAfter;  // -1: whole answers
  } cases[] = {
      {"several requests and take-overs", 3 * 1048576 + 99, -1},
      {"answers that end early and resume", 1048576 + 5, 200000},
      {"one request for the body", 256 * 1024, -1},
      {"a file of the header's size or less", 150, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = patternBytes(c.size, static_cast<uint32_t>(c.size));
    RangeServer server(source);
    ASSERT_TRUE(server.start());
    RangeFaults f;
    f.dropAfter = c.dropAfter;
    server.setFaults(f);
    ScratchDir dir;
    Transfer t(dir.path());
    t.download.passMs = 3600 * 1000;
    t.record.link = server.url("/f/w.bin");
    t.record.goodLinks.push_back(t.record.link);
    t.record.setSize(source.size());
    int32_t result = 0;
    ASSERT_TRUE(endsWithin(
        60, [&] { result = t.run(); }, [&] { t.download.stop(); }));
    EXPECT_EQ(1, result);
    EXPECT_TRUE(test::readBytes(t.record.shared(&DownloadRecord::file) + kTempSuffix) == source);
  }
}

// The bytes of the temporary file that its header claims as received equal
// the source's. Returns false when no valid header is there.
bool headerClaimsHold(const std::u16string& temp, const std::string& source, std::string* why) {
  std::string bytes;
  if (!platform::readWholeFile(temp, bytes, source.size() + 1) || bytes.size() != source.size()) return false;
  uint8_t header[kHeaderBytes];
  std::memcpy(header, bytes.data(), kHeaderBytes);
  SegmentRecord s[kSlots];
  if (!decodeHeader(header, source.size(), s)) return false;
  std::vector<bool> missing(source.size(), false);
  for (const auto& r : s)
    for (uint64_t i = r.position; i < r.regionEnd; ++i) missing[i] = true;
  for (size_t i = kHeaderBytes; i < source.size(); ++i) {
    if (!missing[i] && bytes[i] != source[i]) {
      *why = "byte " + std::to_string(i) + " claimed but wrong";
      return true;
    }
  }
  why->clear();
  return true;
}

TEST(DownloadTransfer, StoppedTransferResumesWithoutFetchingStoredBytes) {
  const std::string source = patternBytes(4 * 1048576 + 777);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  RangeFaults slow;
  slow.bytesPerSecond = 128 * 1024;  // per connection: about 4 s in all
  server.setFaults(slow);
  ScratchDir dir;
  DownloadRecord record;
  record.dir = platform::withTrailingSeparator(dir.path());
  record.isServiceLink = true;
  record.name = u"big.bin";
  record.setSize(source.size());
  for (int i = 0; i < 4; ++i) record.goodLinks.push_back(server.url("/f/big?m=" + std::to_string(i)));

  uint64_t fetchedBeforeStop = 0;
  {
    CommandRunner runner;
    auto* first = new HttpDownload;
    first->bind(kStateTransfer, nullptr, nullptr, &record);
    ASSERT_TRUE(runner.install(first));
    [[maybe_unused]] int checks = 0;
    for (int pass = 0; record.percent() < 40.0 && !runner.isFinished(); ++pass) {
      platform::sleepMs(50);
#ifndef _WIN32
      if (pass % 4 != 0) continue;
      // While it runs, whatever the header claims is already in the file.
      std::string why;
      if (headerClaimsHold(record.shared(&DownloadRecord::file) + kTempSuffix, source, &why)) {
        ++checks;
        ASSERT_EQ("", why);
      }
#endif
    }
    ASSERT_FALSE(runner.isFinished()) << "ended early with " << runner.currentResult();
    runner.drop();  // as a pause does
#ifndef _WIN32
    EXPECT_GT(checks, 0);
#endif
    fetchedBeforeStop = server.bodyBytes();
  }
  const std::u16string temp = record.shared(&DownloadRecord::file) + kTempSuffix;
  std::string why;
  ASSERT_TRUE(headerClaimsHold(temp, source, &why));
  EXPECT_EQ("", why);

  // A new transfer (as after a restart: fresh command, same record) resumes.
  server.setFaults(RangeFaults{});
  server.clearCounts();
  record.goodLinks.swap(record.usedLinks);
  record.goodLinks.insert(record.goodLinks.end(), record.usedLinks.begin(), record.usedLinks.end());
  record.usedLinks.clear();
  HttpDownload second;
  second.bind(kStateTransfer, nullptr, nullptr, &record);
  second.begin();
  second.run();
  ASSERT_EQ(1, second.result);
  EXPECT_TRUE(test::readBytes(temp) == source);
  // Only what was cut off in flight is asked for again: the bytes in the
  // socket buffers at the stop and the first 198 bytes.
  const uint64_t total = fetchedBeforeStop + server.bodyBytes();
  EXPECT_LE(total, source.size() + kHeaderBytes + 8 * 32768)
      << fetchedBeforeStop << " + " << server.bodyBytes();
  for (const auto& r : server.ranges())
    if (r.first != 0) {
      EXPECT_GE(r.first, 198);
    }
}

TEST(DownloadTransfer, BufferStaysBoundedAtFullSpeed) {
  const std::string source = patternBytes(40 * 1048576);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  ScratchDir dir;
  Transfer t(dir.path());
  t.record.isServiceLink = true;
  t.record.name = u"fast.bin";
  t.record.setSize(source.size());
  for (int i = 0; i < 4; ++i) t.record.goodLinks.push_back(server.url("/f/fast?m=" + std::to_string(i)));
  const uint64_t limit = 4 * 1048576;
  t.download.buffers.setLimits(limit, limit / 4);
  ASSERT_EQ(1, t.run());
  EXPECT_LE(t.download.peakBuffered(), limit + HttpThreadBanksManager::kBankBytes);
  EXPECT_TRUE(test::readBytes(t.record.shared(&DownloadRecord::file) + kTempSuffix) == source);
}

TEST(DownloadTransfer, HostileServiceNamesStayInsideTheFolder) {
  const std::string source = patternBytes(300);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  ScratchDir dir;
  const std::u16string folder = platform::withTrailingSeparator(dir.path());
  struct Case {
    std::u16string name, leaf;
  } cases[] = {
      {u"..\\..\\x.exe", u"x.exe"}, {u"../../../tmp/y.exe", u"y.exe"},
      {u"CON.txt", u"_CON.txt"},    {u"a:b\u0007c.txt", u"a_b_c.txt"},
      {u"..", u"download"},
  };
  for (const auto& c : cases) {
    Transfer t(dir.path());
    t.record.isServiceLink = true;
    t.record.name = c.name;
    t.record.setSize(source.size());
    t.record.goodLinks.push_back(server.url("/f/h"));
    ASSERT_EQ(1, t.run());
    EXPECT_EQ(folder + c.leaf, t.record.shared(&DownloadRecord::file));
    EXPECT_EQ(c.leaf, t.record.shared(&DownloadRecord::name));
    EXPECT_TRUE(test::readBytes(folder + c.leaf + kTempSuffix) == source);
  }
}

// A file larger than the free space of its folder's volume is neither
// reserved nor fetched: the transfer ends at once with "no room".
TEST(DownloadTransfer, AFileLargerThanTheFreeSpaceIsNeverReserved) {
  RangeServer server(patternBytes(1000));
  ASSERT_TRUE(server.start());
  ScratchDir dir;
  uint64_t free = 0;
  ASSERT_TRUE(platform::freeSpace(dir.path(), free));
  Transfer t(dir.path());
  t.record.isServiceLink = true;
  t.record.name = u"huge.bin";
  t.record.setSize(free + 1048576ull * 1024 * 64);
  t.record.goodLinks.push_back(server.url("/f/huge.bin"));
  EXPECT_EQ(HttpDownload::kNoRoom, t.run());
  uint64_t reserved = 1;
  EXPECT_TRUE(platform::fileSize(t.record.shared(&DownloadRecord::file) + kTempSuffix, reserved));
  EXPECT_EQ(0u, reserved);
  EXPECT_EQ(0u, server.gets());
}

#ifndef _WIN32
// A symbolic link planted under the temporary file's name is never opened
// through: a download resuming into it stops with "cannot open", a new one
// takes the next name, and what the link points to stays as it was.
TEST(DownloadTransfer, APlantedLinkIsNeverTheTemporaryFile) {
  const std::string source = patternBytes(5000);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  struct Case {
    const char* what;
    bool resume;        // the record names dir/f.bin already
    bool targetExists;  // the link points to an existing file
    int32_t result;
    const char16_t* leaf;  // the file chosen, for a new download
  } cases[] = {
      {"resume through a link to a file", true, true, HttpDownload::kCannotOpen, u"f.bin"},
      {"resume through a dangling link", true, false, HttpDownload::kCannotOpen, u"f.bin"},
      {"new download beside a link to a file", false, true, HttpDownload::kComplete, u"f(1).bin"},
      {"new download beside a dangling link", false, false, HttpDownload::kComplete, u"f(1).bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir, elsewhere;
    const std::u16string target = elsewhere.file(u"target");
    if (c.targetExists) test::writeBytes(target, "the user's own");
    ASSERT_EQ(0, ::symlink(toUtf8(target).c_str(), toUtf8(dir.file(u"f.bin.bvtmp")).c_str()));
    Transfer t(dir.path());
    t.record.isServiceLink = true;
    t.record.name = u"f.bin";
    if (c.resume) t.record.file = dir.file(u"f.bin");
    t.record.setSize(source.size());
    t.record.goodLinks.push_back(server.url("/f/f.bin"));
    EXPECT_EQ(c.result, t.run());
    EXPECT_EQ(dir.file(c.leaf), t.record.shared(&DownloadRecord::file));
    if (c.targetExists)
      EXPECT_EQ("the user's own", test::readBytes(target));
    else
      EXPECT_FALSE(platform::fileExists(target));
    if (c.result == HttpDownload::kComplete) {
      EXPECT_TRUE(test::readBytes(dir.file(c.leaf) + kTempSuffix) == source);
    }
  }
}
#endif

// ---- One segment request ----------------------------------------------------------------

// What a segment thread handed to its download.
struct SlotRecorder : HttpThreadCallback {
  bool onBlock(int32_t, const uint8_t*, uint64_t count, uint64_t, uint64_t) override {
    handed += count;
    return true;
  }
  uint8_t* onRoom(int32_t, uint64_t, uint64_t most, uint64_t& size) override {
    if (!inPlace) return HttpThreadCallback::onRoom(0, 0, 0, size);
    ++rooms;
    size = std::min<uint64_t>(most, room.size());
    return room.data();
  }
  bool onCommit(int32_t, const uint8_t*, uint64_t count, uint64_t, uint64_t) override {
    handed += count;
    return true;
  }
  bool inPlace = false;
  std::vector<uint8_t> room = std::vector<uint8_t>(65536);
  uint64_t handed = 0;
  int rooms = 0;
};

// Only an answer that carries the asked bytes of this file reaches the
// download; any other fails the request as a failure of its slot, before a
// single byte is handed over (through a copy or in place).
TEST(DownloadTransfer, SegmentAnswersThatAreNotTheAskedBytesFailTheirSlot) {
  const std::string body(100, 'b');
  auto answer = [&](const std::string& status, const std::string& range, const std::string& more = "") {
    return "HTTP/1.0 " + status + "\r\nContent-Length: 100\r\n" + more +
           (range.empty() ? "" : "Content-Range: " + range + "\r\n") + "\r\n";
  };
  auto whole = [&](const std::string& type, const std::string& length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + length + "\r\n\r\n";
  };
  const struct {
    const char* what;
    uint64_t start;
    std::string head;
    int32_t result;
  } cases[] = {
      {"the asked range", 1000, answer("206 Partial Content", "bytes 1000-1099/5000"), 0},
      {"the whole file from byte 0", 0, whole("application/octet-stream", "5000"), 0},
      {"the first bytes as a range", 0, answer("206 Partial Content", "bytes 0-99/5000"), 0},
      {"a range of unknown total", 1000, answer("206 Partial Content", "bytes 1000-1099/*"), 1},
      {"the first bytes of unknown total", 0, answer("206 Partial Content", "bytes 0-99/*"), 1},
      {"another file from byte 0", 0, whole("application/octet-stream", "2097152"), 1},
      {"a page from byte 0", 0, whole("text/html", "5000"), 1},
      {"a whole answer without a length", 0, "HTTP/1.0 200 OK\r\n\r\n", 1},
      {"two lengths that disagree", 1000,
       answer("206 Partial Content", "bytes 1000-1099/5000", "Content-Length: 50\r\n"), 1},
      {"a length that is not its range's", 1000, answer("206 Partial Content", "bytes 1000-1149/5000"), 1},
      {"chunks", 1000,
       answer("206 Partial Content", "bytes 1000-1099/5000", "Transfer-Encoding: chunked\r\n"), kHttpEncoded},
      {"compressed bytes", 0, answer("206 Partial Content", "bytes 0-99/5000", "Content-Encoding: gzip\r\n"),
       kHttpEncoded},
      {"the file's first bytes instead", 1000, answer("206 Partial Content", "bytes 0-99/5000"), 1},
      {"a range from another byte", 1000, answer("206 Partial Content", "bytes 1001-1100/5000"), 1},
      {"a range of a file of another size", 1000, answer("206 Partial Content", "bytes 1000-1099/6000"), 1},
      {"no Content-Range", 1000, answer("206 Partial Content", ""), 1},
      {"an unreadable Content-Range", 1000, answer("206 Partial Content", "bytes 1000-/5000"), 1},
      {"another success status", 1000, answer("203 Non-Authoritative", "bytes 1000-1099/5000"), 1},
      {"no status line", 1000, "garbage\r\nContent-Length: 100\r\n\r\n", 1},
      {"the whole file to a later start", 1000, answer("200 OK", ""), kHttpRangeIgnored},
  };
  for (bool inPlace : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inPlace ? ", received in place" : ", copied"));
      // In place: the body comes after the header block, as the reads that
      // receive into the download's own memory see it.
      test::ScriptedServer server(
          inPlace ? std::vector<test::ServerStep>{test::send(c.head), test::pause(50), test::send(body)}
                  : std::vector<test::ServerStep>{test::send(c.head + body)});
      ASSERT_TRUE(server.start());
      SlotRecorder download;
      download.inPlace = inPlace;
      HttpThread thread;
      thread.callback = &download;
      thread.url = server.url("/f");
      thread.start = c.start;
      thread.length = 100;
      thread.fileSize = 5000;
      thread.run();
      EXPECT_EQ(c.result, thread.lastResult);
      EXPECT_EQ(c.result == 0 ? 0 : c.result == kHttpRangeIgnored ? 0 : 1, thread.failureCount);
      EXPECT_EQ(c.result == 0 ? 100u : 0u, download.handed);
      if (c.result != 0) {
        EXPECT_EQ(0, download.rooms);
      }
    }
  }
}

// A body ends at its declared length: bytes that follow are never the
// range's, and a server that keeps the connection open afterwards does not
// hold the request (the receive time-out below would end it with 20).
TEST(DownloadTransfer, SegmentBodiesEndAtTheirDeclaredLength) {
  const std::string part(50, 'p');
  const std::string head50 =
      "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 1000-1049/5000\r\nContent-Length: 50\r\n\r\n";
  const struct {
    const char* what;
    std::vector<test::ServerStep> script;
    int32_t result;
    uint64_t handed;
  } cases[] = {
      {"a shorter range, then zeros", {test::send(head50 + part + std::string(50, '\0'))}, 0, 50},
      {"a shorter range, then silence", {test::send(head50 + part), test::silence()}, 0, 50},
      {"a shorter range in two pieces, then silence",
       {test::send(head50 + part.substr(0, 20)), test::pause(50), test::send(part.substr(20)),
        test::silence()},
       0,
       50},
      {"the whole range, then zeros and silence",
       {test::send("HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 1000-1099/5000\r\n\r\n" +
                   std::string(100, 'w') + std::string(64, '\0')),
        test::silence()},
       0,
       100},
      {"a body cut short", {test::send(head50 + part.substr(0, 30))}, kHttpTruncated, 30},
  };
  for (bool inPlace : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inPlace ? ", received in place" : ", copied"));
      test::ScriptedServer server(c.script);
      ASSERT_TRUE(server.start());
      SlotRecorder download;
      download.inPlace = inPlace;
      HttpThread thread;
      thread.callback = &download;
      thread.url = server.url("/f");
      thread.start = 1000;
      thread.length = 100;
      thread.fileSize = 5000;
      thread.setReceiveTimeoutMs(3000);
      thread.run();
      EXPECT_EQ(c.result, thread.lastResult);
      EXPECT_EQ(c.handed, download.handed);
      // Some bytes came: the slot moved on and is not held to have failed.
      EXPECT_EQ(0, thread.failureCount);
      server.stop();
    }
  }
}

// A mirror that stops sending, before its answer or in the middle of the
// body: the owner's stop ends the probe or the transfer at once, not at the
// 50 s receive time-out.
TEST(DownloadStop, AStopEndsTheWaitOnASilentMirrorAtOnce) {
  // The transfer asks for the bytes after the resume header first.
  const std::string head =
      "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 198-4999/5000\r\nContent-Length: 4802\r\n\r\n";
  const struct Case {
    const char* what;
    bool probe;
    std::vector<test::ServerStep> script;
  } cases[] = {
      {"a probe before the answer", true, {test::silence()}},
      {"a transfer before the answer", false, {test::silence()}},
      {"a transfer in the middle of the body",
       false,
       {test::send(head + std::string(1000, 'b')), test::silence()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScriptedServer server(c.script);
    ASSERT_TRUE(server.start());
    ScratchDir dir;
    DownloadRecord record;
    record.dir = platform::withTrailingSeparator(dir.path());
    record.isServiceLink = true;
    record.name = u"silent.bin";
    record.setSize(5000);
    NetworkCommand* command = nullptr;
    if (c.probe) {
      record.candidateLinks.push_back(server.url("/f/silent"));
      auto* probe = new HttpGetHeadInfo;
      probe->bind(kStateProbe, nullptr, nullptr, &record);
      command = probe;
    } else {
      record.goodLinks.push_back(server.url("/f/silent"));
      auto* transfer = new HttpDownload;
      transfer->bind(kStateTransfer, nullptr, nullptr, &record);
      command = transfer;
    }
    CommandRunner runner;
    ASSERT_TRUE(runner.install(command));
    for (int i = 0; i < 500 && server.requests().empty(); ++i) platform::sleepMs(10);
    ASSERT_FALSE(server.requests().empty());
    platform::sleepMs(200);
    ASSERT_FALSE(runner.isFinished()) << runner.currentResult();
    // The command's threads end with it: dropping it waits for them all.
    const uint32_t started = platform::tickCount();
    runner.drop();
    EXPECT_LT(platform::tickCount() - started, 10000u);
  }
}

// ---- Probing ------------------------------------------------------------------------

TEST(DownloadProbe, LinksLeadToFilesOrFail) {
  const std::string source = patternBytes(5000);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  struct Case {
    const char* what;
    std::string path;
    RangeFaults faults;
    bool good;
    std::string finalPath;
    // A failed probe keeps its first link's reason: a part of it.
    std::u16string why;
  } cases[] = {
      {"a file at once", "/f/a", {}, true, "/f/a"},
      {"a page whose GET redirects", "/x/headpage/f/b", {}, true, "/x/-/f/b"},
      {"a relative redirect on a port", "/x/relredirect=2/f/g", {}, true, "/x/-/f/g"},
      {"a redirect loop", "/x/loop/f/a", {}, false, "", u"redirects"},
      {"a part to HEAD", "/x/head206/f/h", {}, false, "", u"206 Partial Content"},
      {"two lengths that disagree",
       "/x/extralength=100/f/i",
       {},
       false,
       "",
       u"Content-Length lines that disagree"},
      {"a server that is not there", "", {}, false, "", u"connect failed"},
      {"an error status", "/f/c",
       [] {
         RangeFaults f;
         f.status = 500;
         return f;
       }(),
       false, "", u"500 Failure"},
      {"no Content-length", "/f/d",
       [] {
         RangeFaults f;
         f.noLength = true;
         return f;
       }(),
       false, "", u"no Content-Length"},
      {"a page that does not redirect", "/f/e",
       [] {
         RangeFaults f;
         f.contentType = "text/html";
         return f;
       }(),
       false, "", u"a web page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.setFaults(c.faults);
    server.clearCounts();
    DownloadRecord record;
    // Port 1 of loopback: nobody listens there.
    record.candidateLinks.push_back(c.path.empty() ? u"http://127.0.0.1:1/f/z" : server.url(c.path));
    HttpGetHeadInfo probe;
    probe.bind(kStateProbe, nullptr, nullptr, &record);
    probe.begin();
    probe.run();
    EXPECT_EQ(c.good ? 1 : 8, probe.result.load());
    const std::u16string detail = probe.failureDetail();
    if (c.good) {
      EXPECT_TRUE(detail.empty()) << toUtf8(detail);
    } else {
      EXPECT_NE(std::u16string::npos, detail.find(c.why)) << toUtf8(detail);
      EXPECT_TRUE(detail.starts_with(u"http://127.0.0.1")) << toUtf8(detail);  // the link it is about
    }
    if (c.good) {
      ASSERT_EQ(1u, record.goodLinks.size());
      EXPECT_EQ(server.url(c.finalPath), record.goodLinks[0]);
      EXPECT_EQ(source.size(), record.size());
      EXPECT_EQ(1u, record.candidateLinks.size());  // kept for a later probe
    }
    if (c.path == "/f/a") {
      EXPECT_EQ(0u, server.gets());  // a file type needs no GET
    }
    if (c.path == "/x/loop/f/a") {
      EXPECT_LE(server.heads(), static_cast<size_t>(HttpRedirector::kMaxSteps));
    }
  }
}

TEST(DownloadProbe, OnlyLinksOfTheAgreedSizeAreGood) {
  const std::string source = patternBytes(5000);
  RangeServer right(source), wrong(patternBytes(5001));
  ASSERT_TRUE(right.start());
  ASSERT_TRUE(wrong.start());
  DownloadRecord record;
  record.isServiceLink = true;
  record.setSize(5000);  // a restored download keeps its size
  record.candidateLinks = {right.url("/f/a&s=0"), wrong.url("/f/b"), right.url("/f/c")};
  HttpGetHeadInfo probe;
  probe.bind(kStateProbe, nullptr, nullptr, &record);
  probe.begin();
  probe.run();
  EXPECT_EQ(1, probe.result.load());
  std::vector<std::u16string> good = record.goodLinks;
  std::sort(good.begin(), good.end());
  EXPECT_EQ((std::vector<std::u16string>{right.url("/f/a&s=0"), right.url("/f/c")}), good);
  EXPECT_EQ(3u, record.candidateLinks.size());
}

// More candidates than probes: each probe that ends takes the next link at
// once, and the command ends as soon as the last answer is in (a probe whose
// end went unnoticed would keep it waiting for ever).
TEST(DownloadProbe, EveryCandidateIsProbedAndTheLastAnswerEndsTheProbe) {
  const std::string source = patternBytes(7000);
  RangeServer server(source), broken(source);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(broken.start());
  RangeFaults f;
  f.status = 500;
  broken.setFaults(f);
  DownloadRecord record;
  std::vector<std::u16string> expected;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    // Files, pages that redirect (two requests) and links that fail.
    if (i % 3 == 0) {
      record.candidateLinks.push_back(server.url("/f/a" + n));
      expected.push_back(server.url("/f/a" + n));
    } else if (i % 3 == 1) {
      record.candidateLinks.push_back(server.url("/x/headpage/f/b" + n));
      expected.push_back(server.url("/x/-/f/b" + n));
    } else {
      record.candidateLinks.push_back(broken.url("/f/c" + n));
    }
  }
  HttpGetHeadInfo probe;
  probe.bind(kStateProbe, nullptr, nullptr, &record);
  probe.begin();
  ASSERT_TRUE(endsWithin(
      60, [&] { probe.run(); }, [&] { probe.stop(); }));
  EXPECT_EQ(1, probe.result.load());
  std::vector<std::u16string> good = record.goodLinks;
  std::sort(good.begin(), good.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, good);
  EXPECT_EQ(8u, record.candidateLinks.size());  // every one was tried and is kept
  EXPECT_EQ(source.size(), record.size());
}

// ---- The manager end to end ---------------------------------------------------------

// Counts the manager's wake-ups; shared with the callback, which may run
// after a failed test has left its scope.
struct Wakes {
  void wake() {
    thread = platform::currentThreadId();
    std::lock_guard<std::mutex> g(m);
    ++count;
    cv.notify_all();
  }
  // Waits for a wake-up after the last one seen (at most 20 s); false: none came.
  bool waitNext() {
    std::unique_lock<std::mutex> g(m);
    const bool woken = cv.wait_for(g, std::chrono::seconds(20), [&] { return count > seen; });
    seen = count;
    return woken;
  }
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  int seen = 0;
  std::atomic<uint64_t> thread{0};
};

// Driven by its wake-ups alone, without a single tick, a download goes from
// probe to transfer to rename to finished: every threaded state wakes the
// manager when it ends, and advance() makes the transition. Timed states keep
// their own pace: advance() neither polls nor ends them.
TEST_F(DownloadNet, WakeUpsCarryADownloadThroughItsThreadedStates) {
  const std::string source = patternBytes(2 * 1048576 + 99);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  auto wakes = std::make_shared<Wakes>();
  network.setWakeUp([wakes] { wakes->wake(); });
  const uint64_t self = platform::currentThreadId();
  ASSERT_TRUE(network.addDownload(plain(server.url("/f/w.bin"))));
  std::vector<int32_t> states{network.items()[0]->state()};
  for (int i = 0; i < 50 && !stateIs(network, 0, kStateReady); ++i) {
    ASSERT_TRUE(wakes->waitNext()) << "no wake-up in state " << network.items()[0]->state();
    network.advance();
    if (network.items()[0]->state() != states.back()) states.push_back(network.items()[0]->state());
  }
  EXPECT_EQ((std::vector<int32_t>{kStateProbe, kStateTransfer, kStateFinish, kStateReady}), states);
  EXPECT_NE(self, wakes->thread.load());  // the workers call it
  EXPECT_TRUE(test::readBytes(finishedFile()) == source);

  // A timed state is left to the tick; advance() does not end it early.
  network.holdSlots = true;
  const std::u16string x = server.url("/f/x.bin");
  ASSERT_TRUE(network.addDownload(plain(x)));
  ASSERT_EQ(kStateWaitSlot, network.items()[1]->state());
  network.pauseDownload(network.idOf(x));
  network.resumeDownload(network.idOf(x));
  ASSERT_EQ(kStateResuming, network.items()[1]->state());
  platform::sleepMs(700);  // past its 500 ms
  network.advance();
  EXPECT_EQ(kStateResuming, network.items()[1]->state());
  network.tick();
  EXPECT_EQ(kStateWaitSlot, network.items()[1]->state());

  // Removal: the delete state wakes, and advance() takes the item out.
  network.removeDownload(network.idOf(x));
  for (int i = 0; i < 50 && network.count() == 2; ++i) {
    ASSERT_TRUE(wakes->waitNext());
    network.advance();
  }
  EXPECT_EQ(1u, network.count());
}

// With one slot and three downloads, driven by wake-ups alone: each waiting
// download starts the moment the one before it has finished, in queue
// order, and never two run at once.
TEST_F(DownloadNet, AFreedSlotStartsTheNextWaitingDownloadAtOnce) {
  const std::string source = patternBytes(256 * 1024 + 3);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  config.setInt(u"download", 1);
  auto wakes = std::make_shared<Wakes>();
  network.setWakeUp([wakes] { wakes->wake(); });
  for (const char* name : {"/f/a.bin", "/f/b.bin", "/f/c.bin"})
    ASSERT_TRUE(network.addDownload(plain(server.url(name))));
  auto running = [&] {
    size_t n = 0;
    for (const auto& item : network.items())
      n += item->state() != kStateWaitSlot && item->state() != kStateReady ? 1 : 0;
    return n;
  };
  auto allReady = [&] {
    for (size_t i = 0; i < network.count(); ++i)
      if (!stateIs(network, i, kStateReady)) return false;
    return true;
  };
  std::vector<size_t> startOrder{0};
  for (int i = 0; i < 100 && !allReady(); ++i) {
    ASSERT_TRUE(wakes->waitNext()) << "no wake-up; states " << network.items()[0]->state() << " "
                                   << network.items()[1]->state() << " " << network.items()[2]->state();
    network.advance();
    EXPECT_LE(running(), 1u);
    for (size_t k = 0; k < network.count(); ++k)
      if (!stateIs(network, k, kStateWaitSlot) &&
          std::find(startOrder.begin(), startOrder.end(), k) == startOrder.end())
        startOrder.push_back(k);
  }
  ASSERT_TRUE(allReady());
  EXPECT_EQ((std::vector<size_t>{0, 1, 2}), startOrder);
  for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(test::readBytes(finishedFile(k)) == source) << k;
}

TEST_F(DownloadNet, PauseResumeRemoveAndTheSlotLimit) {
  const std::string source = patternBytes(6 * 1048576);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  RangeFaults slow;
  slow.bytesPerSecond = 1048576;
  server.setFaults(slow);
  config.setInt(u"download", 1);
  const std::u16string a = server.url("/f/a.bin"), b = server.url("/f/b.bin");
  ASSERT_TRUE(network.addDownload(plain(a)));
  ASSERT_TRUE(network.addDownload(plain(b)));
  EXPECT_FALSE(network.addDownload(plain(a)));  // already queued
  ASSERT_TRUE(tickUntil(
      network, [&] { return network.items()[0]->record.percent() > 10.0; }, 30000));
  EXPECT_EQ(kStateWaitSlot, network.items()[1]->state());  // held while the first runs

  // Pause: the first stops and keeps its temporary file; the second gets the slot.
  network.pauseDownload(network.idOf(a));
  EXPECT_EQ(kStatePaused, network.items()[0]->state());
  const std::u16string tempA = network.items()[0]->record.shared(&DownloadRecord::file) + kTempSuffix;
  EXPECT_TRUE(platform::fileExists(tempA));
  ASSERT_TRUE(tickUntil(
      network, [&] { return network.items()[1]->record.percent() > 5.0; }, 30000));

  // Remove the second while it runs: its temporary file goes, then the item.
  const std::u16string tempB = network.items()[1]->record.shared(&DownloadRecord::file) + kTempSuffix;
  EXPECT_TRUE(platform::fileExists(tempB));
  network.removeDownload(network.idOf(b));
  ASSERT_TRUE(tickUntil(
      network, [&] { return network.count() == 1; }, 10000));
  EXPECT_FALSE(platform::fileExists(tempB));

  // Resume the first: it continues from its header and ends byte-identical.
  server.setFaults(RangeFaults{});
  server.clearCounts();
  network.resumeDownload(network.idOf(a));
  ASSERT_TRUE(tickUntil(
      network, [&] { return stateIs(network, 0, kStateReady); }, 60000));
  EXPECT_TRUE(test::readBytes(finishedFile()) == source);
  EXPECT_LT(server.bodyBytes(), source.size() * 95 / 100);
  // Finished: its link is free again.
  EXPECT_TRUE(network.addDownload(plain(a)));
}

}  // namespace
}  // namespace brevlin
