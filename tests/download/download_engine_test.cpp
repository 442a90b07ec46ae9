// The download engine's pieces without a network: the resume header, safe
// names, the banks, the state transitions and the stored queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/config_store.h"
#include "core/scramble.h"
#include "core/text.h"
#include "download/download_network.h"
#include "download/download_states.h"
#include "download/http_download.h"
#include "framework/transfer_row.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "platform/web_mark.h"
#include "download/download_recorder.h"
#include "support/state_table_checks.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::ScratchDir;

using test::DownloadRecorder;

// ---- Resume header ----------------------------------------------------------

TEST(DownloadHeader, RoundTripsAndRejectsDamage) {
  SegmentRecord in[kSlots];
  for (int i = 0; i < kSlots; ++i) in[i] = {uint64_t(1000 + i), uint64_t(2000 + i), uint64_t(5000 + i)};
  in[7] = {0x1'0000'0000ull, 0x1'0000'0010ull, 0x1'0000'0020ull};
  uint8_t bytes[kHeaderBytes];
  encodeHeader(in, bytes);
  EXPECT_EQ(0, std::memcmp(bytes, "bvtmp\x08", 6));
  // Little-endian, slot after slot: slot 0's position is at offset 6.
  EXPECT_EQ(0xE8, bytes[6]);
  EXPECT_EQ(0x03, bytes[7]);
  EXPECT_EQ(0x01, bytes[6 + 7 * 24 + 4]);

  SegmentRecord out[kSlots];
  ASSERT_TRUE(decodeHeader(bytes, 0x2'0000'0000ull, out));
  for (int i = 0; i < kSlots; ++i) {
    EXPECT_EQ(in[i].position, out[i].position);
    EXPECT_EQ(in[i].requestEnd, out[i].requestEnd);
    EXPECT_EQ(in[i].regionEnd, out[i].regionEnd);
  }

  struct Damage {
    const char* what;
    size_t offset;
    uint8_t value;
    uint64_t fileSize;
  } cases[] = {
      {"magic", 0, 'B', 0x2'0000'0000ull},
      {"version", 5, 7, 0x2'0000'0000ull},
      {"region beyond the file", 6 + 16, 0, 4000},
      {"position after the region end", 6 + 2, 0xff, 0x2'0000'0000ull},
  };
  for (const auto& c : cases) {
    uint8_t copy[kHeaderBytes];
    std::memcpy(copy, bytes, kHeaderBytes);
    copy[c.offset] = c.value;
    EXPECT_FALSE(decodeHeader(copy, c.fileSize, out)) << c.what;
  }
}

// ---- Names ------------------------------------------------------------------

TEST(DownloadNames, HostileNamesStayPlainNames) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"file.zip", u"file.zip"},
      {u"..\\..\\x.exe", u"x.exe"},
      {u"../../etc/passwd", u"passwd"},
      {u"dir\\sub/name.txt", u"name.txt"},
      {u"CON.txt", u"_CON.txt"},
      {u"nul", u"_nul"},
      {u"com1.tar.gz", u"_com1.tar.gz"},
      {u"LPT9", u"_LPT9"},
      {u"COM10.txt", u"COM10.txt"},
      {u"console.txt", u"console.txt"},
      {u"a:b.txt", u"a_b.txt"},
      {u"x\u0001y\u007fz.bin", u"x_y_z.bin"},
      {u"q<u>e\"r|y?*.bin", u"q_u_e_r_y__.bin"},
      {u"name. . .", u"name"},
      // Bidirectional controls would show another name than the file has.
      {u"evil\u202Etxt.exe", u"evil_txt.exe"},
      {u"\u202A\u202B\u202C\u202D.x", u"____.x"},
      {u"a\u2066b\u2067c\u2068d\u2069.pdf", u"a_b_c_d_.pdf"},
      {u"\u2029\u206A\u200F.txt", u"\u2029\u206A\u200F.txt"},
      {u"..", u"download"},
      {u"", u"download"},
      {u"dir/", u"download"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, safeFileName(c.in)) << std::string(c.in.begin(), c.in.end());
}

TEST(DownloadNames, UrlNamesAndFreePaths) {
  EXPECT_EQ(u"file.zip", nameFromUrl(u"http://h/a/file.zip?x=1/2#f"));
  EXPECT_EQ(u"", nameFromUrl(u"http://h/a/"));

  ScratchDir dir;
  const std::u16string folder = platform::withTrailingSeparator(dir.path());
  std::u16string path;
  ASSERT_TRUE(chooseFreePath(dir.path(), u"file.zip", path));
  EXPECT_EQ(folder + u"file.zip", path);
  test::writeBytes(dir.file(u"file.zip"), "a");
  test::writeBytes(dir.file(u"file(1).zip"), "b");
  ASSERT_TRUE(chooseFreePath(dir.path(), u"file.zip", path));
  EXPECT_EQ(folder + u"file(2).zip", path);
  // A name whose temporary file exists belongs to a download in progress.
  test::writeBytes(dir.file(u"file(2).zip.bvtmp"), "c");
  ASSERT_TRUE(chooseFreePath(dir.path(), u"file.zip", path));
  EXPECT_EQ(folder + u"file(3).zip", path);
  ASSERT_TRUE(chooseFreePath(dir.path(), u"noext", path));
  EXPECT_EQ(folder + u"noext", path);
  ASSERT_TRUE(chooseFreePath(dir.path(), u"..\\..\\evil.exe", path));
  EXPECT_EQ(folder + u"evil.exe", path);
}

// Choosing the name creates its temporary file, so that downloads of one
// name that start at the same moment each get a file of their own.
TEST(DownloadNames, ChoosingAPathReservesItsTemporaryFile) {
  ScratchDir dir;
  const std::u16string folder = platform::withTrailingSeparator(dir.path());
  std::u16string first, second;
  ASSERT_TRUE(chooseFreePath(dir.path(), u"same.zip", first));
  ASSERT_TRUE(chooseFreePath(dir.path(), u"same.zip", second));
  EXPECT_EQ(folder + u"same.zip", first);
  EXPECT_EQ(folder + u"same(1).zip", second);
  EXPECT_TRUE(platform::fileExists(first + kTempSuffix));
  EXPECT_TRUE(platform::fileExists(second + kTempSuffix));

  constexpr int kRacers = 8;
  std::u16string paths[kRacers];
  platform::Thread racers[kRacers];
  // All of them choose at once: each waits until the last one is there.
  std::mutex gate;
  std::condition_variable opened;
  int waiting = 0;
  for (int i = 0; i < kRacers; ++i) {
    racers[i].start([&, i] {
      {
        std::unique_lock<std::mutex> lock(gate);
        if (++waiting == kRacers) opened.notify_all();
        opened.wait(lock, [&] { return waiting == kRacers; });
      }
      EXPECT_TRUE(chooseFreePath(dir.path(), u"race.bin", paths[i]));
    });
  }
  for (auto& r : racers) r.join();
  std::sort(std::begin(paths), std::end(paths));
  EXPECT_EQ(std::end(paths), std::adjacent_find(std::begin(paths), std::end(paths)));
}

// A name longer than one path component may be is cut, keeping its
// extension, so that the file and its temporary file can be created; the
// numbered names of the same download are cut the same way.
TEST(DownloadNames, TooLongNamesAreShortenedKeepingTheirExtension) {
  struct Case {
    const char* what;
    std::u16string name, extension;
  } cases[] = {
      {"ASCII", std::u16string(300, u'a') + u".zip", u".zip"},
      {"two bytes a character", std::u16string(200, u'\u00e9') + u".txt", u".txt"},
      {"surrogate pairs",
       [] {
         std::u16string s;
         for (int i = 0; i < 150; ++i) s += u"\U0001F600";
         return s + u".tar.gz";
       }(),
       u".gz"},
      {"no extension", std::u16string(400, u'b'), u""},
      {"an extension that cannot be kept", u"x." + std::u16string(400, u'c'), u""},
  };
  // Wine keeps names in the host's file system, whose limit counts UTF-8
  // bytes: there only names of ASCII fit 255 units.
  const bool bytesLimit = std::getenv("WINEPREFIX") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (bytesLimit && toUtf8(c.name).size() != c.name.size()) continue;
    ScratchDir dir;
    for (int n = 0; n < 2; ++n) {
      std::u16string path;
      ASSERT_TRUE(chooseFreePath(dir.path(), c.name, path));
      const std::u16string leaf = lastComponent(path);
      EXPECT_LE(platform::nameLength(leaf + kTempSuffix), platform::kMaxNameLength);
      EXPECT_TRUE(platform::fileExists(path + kTempSuffix));
      EXPECT_TRUE(leaf.ends_with((n > 0 ? u"(1)" : u"") + c.extension)) << toUtf8(leaf);
      EXPECT_EQ(leaf, fromUtf8(toUtf8(leaf)));  // no pair cut in two
      EXPECT_GT(leaf.size(), 100u);
      EXPECT_TRUE(c.name.starts_with(leaf.substr(0, 100)));
    }
  }
}

// ---- Banks ------------------------------------------------------------------

TEST(DownloadBanks, ChainsPositionsAndBound) {
  HttpThreadBanksManager banks;
  banks.setLimits(HttpThreadBanksManager::kBankBytes, HttpThreadBanksManager::kBankBytes / 2);
  SegmentRecord segments[kSlots];
  std::string data(HttpThreadBanksManager::kBankBytes, 'x');
  EXPECT_EQ(data.size(), banks.store(2, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 1000,
                                     segments[2].position));
  EXPECT_EQ(1000 + data.size(), segments[2].position);

  // The buffer is full: the next store waits until the writer released.
  std::atomic<bool> stored{false};
  platform::Thread writer;
  writer.start([&] {
    std::string more(300, 'y');
    banks.store(2, reinterpret_cast<const uint8_t*>(more.data()), more.size(), 1000 + data.size(),
                segments[2].position);
    stored = true;
  });
  platform::sleepMs(100);
  EXPECT_FALSE(stored.load());

  HttpThreadBank* chains[kSlots];
  uint64_t positions[kSlots];
  banks.takeAll(chains, segments, positions);
  EXPECT_EQ(1000 + data.size(), positions[2]);
  ASSERT_NE(nullptr, chains[2]);
  EXPECT_EQ(1000u, chains[2]->position());
  EXPECT_EQ(data.size(), chains[2]->size());
  EXPECT_EQ(nullptr, chains[0]);
  banks.release();
  writer.join();
  EXPECT_TRUE(stored.load());

  // The waiting block went on where the first ended.
  HttpThreadBank* chain = banks.take(2);
  ASSERT_NE(nullptr, chain);
  EXPECT_EQ(300u, chain->size());
  EXPECT_EQ(nullptr, chain->next());
  banks.release();

  // A closed buffer stores nothing, and the position does not move.
  banks.close();
  uint64_t before = segments[2].position;
  EXPECT_EQ(0u,
            banks.store(2, reinterpret_cast<const uint8_t*>(data.data()), 10, before, segments[2].position));
  EXPECT_EQ(before, segments[2].position);
}

// ---- State machine ----------------------------------------------------------

class DownloadStates : public ::testing::Test {
 protected:
  void SetUp() override {
    config.setInt(u"download", 3);
    config.setInt(u"attempts", 3);
    config.setInt(u"timeout", 15);
  }
  ConfigStore config;
  DownloadRecorder recorder;
  DownloadNetwork network{config, nullptr, &recorder};
};

// ---- Properties of the state table ---------------------------------------------

// What a state's command gives when it works: a timed state its result at
// the end of its time, any other 1.
int32_t works(int32_t state) {
  const DownloadStateRow* row = downloadStateRow(state);
  return row && row->delayMs != 0 ? row->expiryResult : kDownloadDone;
}

bool settled(int32_t state) { return state == kStateReady || state == kStatePaused || state == kNextRemove; }

// The states an item goes through from `from` when each command ends as
// `outcome` says, until it finishes, pauses or leaves, at most `bound` steps.
std::vector<int32_t> walk(DownloadNetwork& network, DownloadItem& item, int32_t from,
                          const std::function<int32_t(int32_t)>& outcome, int bound) {
  std::vector<int32_t> seen{from};
  for (int32_t state = from; !settled(state) && static_cast<int>(seen.size()) <= bound;) {
    state = network.nextState(item, state, outcome(state));
    seen.push_back(state);
  }
  return seen;
}

std::string trail(const std::vector<int32_t>& states) {
  std::string out;
  for (int32_t s : states) out += (out.empty() ? "" : " ") + std::to_string(s);
  return out;
}

// The kinds of download an item can be; each picks its own first state.
struct Kind {
  const char* name;
  bool service;
  bool withId;
  bool single;
};
constexpr Kind kKinds[] = {{"service link", true, false, false},
                           {"by identifier", true, true, false},
                           {"plain URL", false, false, false},
                           {"one connection", false, false, true}};

void shape(DownloadItem& item, const Kind& kind) {
  item.record.isServiceLink = kind.service;
  item.record.fileId = kind.withId ? u"12_ab" : u"";
  item.record.singleThread = kind.single;
  item.record.premiumCode = u"CODE";
}

TEST(DownloadStateTable, EveryStateHasANameATextAndACommand) {
  test::checkStateTable(downloadStates(), downloadStateName, downloadStateRow);
  setStringLoader([](int32_t id) { return u"#" + decimal(id); });
  for (const DownloadStateRow& row : downloadStates()) {
    SCOPED_TRACE(row.code);
    EXPECT_GT(row.plainTextId, 0);
    // The factory makes the row's command; a state that shows its text at
    // once shows the row's, and a plain URL the plain one.
    for (bool service : {true, false}) {
      DownloadRecord record;
      record.isServiceLink = service;
      std::unique_ptr<HttpCommandBase> state(
          DownloadStateFactory(row.code, 15000, nullptr, nullptr, &record));
      ASSERT_TRUE(state);
      EXPECT_EQ(row.code, state->stateCode);
      if (state->runsOnThread() || row.code == kStateResolveLink || row.code == kStateResolveId) continue;
      state->run();
      EXPECT_EQ(u"#" + decimal(service ? row.textId : row.plainTextId), record.snapshot().statusText);
    }
  }
  EXPECT_EQ(u"", downloadStateName(3));
  EXPECT_EQ(nullptr, DownloadStateFactory(40, 0, nullptr, nullptr, nullptr));
  setStringLoader(nullptr);
}

TEST_F(DownloadStates, FromEveryStateWorkingCommandsFinishOrPause) {
  // The lives of the three kinds of link, when nothing goes wrong.
  for (const auto& [kind, from, life] : {std::tuple{kKinds[0], kStateResolveLink, "4 5 7 8 27"},
                                         std::tuple{kKinds[1], kStateResolveId, "6 5 7 8 27"},
                                         std::tuple{kKinds[2], kStateProbe, "5 7 8 27"}}) {
    DownloadItem item(network);
    shape(item, kind);
    EXPECT_EQ(life, trail(walk(network, item, from, works, 10))) << kind.name;
  }
  // From whatever state, a download whose commands work ends finished,
  // paused or removed within eight steps; from a state that resolves, a
  // waiting or a resuming one, it ends finished.
  for (const Kind& kind : kKinds) {
    for (const DownloadStateRow& row : downloadStates()) {
      DownloadItem item(network);
      shape(item, kind);
      const std::vector<int32_t> seen = walk(network, item, row.code, works, 8);
      EXPECT_TRUE(settled(seen.back())) << kind.name << ": " << trail(seen);
      const bool resolves = row.follow == DownloadFollow::OnSuccess && row.next == kNextResolve;
      if (resolves || row.code == kStateWaitSlot || row.code == kStateResuming) {
        EXPECT_EQ(kStateReady, seen.back()) << kind.name << ": " << trail(seen);
      }
    }
  }
}

TEST_F(DownloadStates, RetriesAreBoundedByAttempts) {
  // A cause that keeps coming back: the step that failed is tried
  // "attempts" times in a row, then the download waits "timeout" seconds
  // (22) or, for a refusal, pauses; the count starts again afterwards.
  struct Cause {
    const char* name;
    int32_t failing;  // the state whose command keeps failing
    int32_t result;
    int32_t givesUpTo;
  } causes[] = {{"transfer failed", kStateTransfer, kDownloadTransferFailed, kStateTimeout},
                {"first bytes missing", kStateTransfer, kDownloadFirstBytesMissing, kStatePaused},
                {"no answer", kStateResolveLink, kDownloadNoAnswer, kStateTimeout},
                {"no servers", kStateResolveLink, kDownloadNoServers, kStateTimeout},
                {"link refused", kStateResolveLink, kDownloadLinkRefused, kStatePaused},
                {"unexpected answer", kStateResolveLink, kDownloadBadAnswer, kStateLongTimeout}};
  for (int32_t attempts = 1; attempts <= 5; ++attempts) {
    config.setInt(u"attempts", attempts);
    for (const Cause& c : causes) {
      DownloadItem item(network);
      shape(item, kKinds[0]);
      auto outcome = [&](int32_t s) { return s == c.failing ? c.result : works(s); };
      auto tries = [&](const std::vector<int32_t>& seen) {
        return std::count(seen.begin(), seen.end(), c.failing);
      };
      // Up to the state it gives up to.
      std::vector<int32_t> seen{c.failing};
      while (seen.back() != c.givesUpTo && seen.size() < 40)
        seen.push_back(network.nextState(item, seen.back(), outcome(seen.back())));
      ASSERT_EQ(c.givesUpTo, seen.back()) << c.name << ": " << trail(seen);
      // "unexpected" waits "timeout" seconds while it may retry, so its
      // tries are the ones before the long wait.
      EXPECT_EQ(attempts, tries(seen)) << c.name << " with attempts " << attempts << ": " << trail(seen);
      EXPECT_EQ(0, item.attemptCount) << c.name;
    }
  }
  // A download on one connection is not retried on the spot.
  config.setInt(u"attempts", 5);
  DownloadItem single(network);
  shape(single, kKinds[3]);
  EXPECT_EQ(kStateTimeout, network.nextState(single, kStateTransferFailed, 1));
  EXPECT_EQ(0, single.attemptCount);
  // Work that went well starts the count again.
  single.attemptCount = 3;
  network.nextState(single, kStateTransfer, kDownloadDone);
  EXPECT_EQ(0, single.attemptCount);
}

TEST_F(DownloadStates, EveryRefusalPauses) {
  // Answers that a retry cannot mend: whichever step gets them, the
  // download ends paused once its retries are spent, never finished.
  for (int32_t refusal : {kDownloadNotExists, kDownloadLinkRefused, kDownloadNoPoints, kDownloadCannotSize,
                          kDownloadCannotOpen, kDownloadLimit, kDownloadOldVersion, kDownloadBanned,
                          kDownloadNoRanges, kDownloadNoRoom, kDownloadFirstBytesMissing}) {
    for (int32_t from : {kStateResolveLink, kStateProbe, kStateTransfer}) {
      DownloadItem item(network);
      shape(item, kKinds[0]);
      auto outcome = [&](int32_t s) { return downloadStateRow(s)->delayMs == 0 ? refusal : works(s); };
      const std::vector<int32_t> seen = walk(network, item, from, outcome, 30);
      EXPECT_EQ(kStatePaused, seen.back()) << refusal << " from " << from << ": " << trail(seen);
      EXPECT_EQ(1, item.record.paused) << refusal << " from " << from;
    }
  }
  // A refused premium code is no refusal of the download: it goes on free.
  DownloadItem item(network);
  shape(item, kKinds[0]);
  auto refusedOnce = [&](int32_t s) {
    return s == kStateResolveLink && !item.record.premiumCode.empty() ? kDownloadCodeRefused : works(s);
  };
  EXPECT_EQ("4 14 28 4 5 7 8 27", trail(walk(network, item, kStateResolveLink, refusedOnce, 10)));
  EXPECT_EQ(u"", item.record.premiumCode);
}

TEST_F(DownloadStates, RefusalsPauseAndRaiseTheirMessages) {
  struct Case {
    int32_t state, result, refusal;
  } cases[] = {{18, 1, 0},           {32, 1, 0},
               {16, 1, 0},           {25, 1, 0},
               {26, 1, 0},           {29, 1, kRefusedLimit},
               {30, 1, kRefusedOldVersion}, {31, 1, kRefusedBanned}};
  for (const auto& c : cases) {
    recorder = {};
    DownloadItem item(network);
    EXPECT_EQ(12, network.nextState(item, c.state, c.result)) << c.state;
    EXPECT_EQ(1, item.record.paused) << c.state;
    EXPECT_EQ(1, recorder.count(DownloadChange::kStopped)) << c.state;
    EXPECT_EQ(c.refusal ? std::vector<int32_t>{c.refusal} : std::vector<int32_t>{}, recorder.refusals)
        << c.state;
  }
}

TEST_F(DownloadStates, SettingsDecideSlotsRetriesAndDelay) {
  EXPECT_EQ(15000, network.retryDelayMs());
  // A delay of more than a day is a day, one below ten seconds ten seconds,
  // without overflowing on the way to milliseconds; no number is the
  // default.
  for (const auto& [stored, delay] :
       {std::pair{u"2147483647", 86400000}, std::pair{u"99999999999", 86400000},
        std::pair{u"-2147483648", 10000}, std::pair{u"0", 10000}, std::pair{u"soon", 15000}}) {
    config.setText(u"timeout", stored);
    EXPECT_EQ(delay, network.retryDelayMs()) << toUtf8(stored);
  }
  config.setInt(u"timeout", 15);
  EXPECT_TRUE(network.mayRetry(1));
  EXPECT_FALSE(network.mayRetry(2));
  config.setInt(u"attempts", 0);
  EXPECT_FALSE(network.mayRetry(0));
  // Missing, it is the default 3; above 5 it is 5.
  config.remove(u"attempts");
  EXPECT_TRUE(network.mayRetry(1));
  EXPECT_FALSE(network.mayRetry(2));
  config.setInt(u"attempts", 50);
  EXPECT_TRUE(network.mayRetry(3));
  EXPECT_FALSE(network.mayRetry(4));
  config.setInt(u"attempts", 3);

  // Plain links to a closed port wait for a slot in state 20 when none is free.
  config.setInt(u"download", 1);
  DownloadRequest r;
  r.dir = u"/nonexistent/";
  r.link = u"http://127.0.0.1:1/a.bin";
  ASSERT_TRUE(network.addDownload(r));
  r.link = u"http://127.0.0.1:1/b.bin";
  ASSERT_TRUE(network.addDownload(r));
  EXPECT_EQ(kStateProbe, network.items()[0]->state());
  EXPECT_EQ(kStateWaitSlot, network.items()[1]->state());
  // Pausing the first frees its slot.
  network.pauseDownload(network.idOf(u"http://127.0.0.1:1/a.bin"));
  EXPECT_EQ(kStatePaused, network.items()[0]->state());
  EXPECT_TRUE(network.mayStartDownload());
}

// A stored "download" is brought into 1 to 6 before it decides how many
// downloads run; one that is missing or holds no number means 3. Eight
// plain links (to a closed loopback port) are queued at once.
TEST(DownloadSlots, TheStoredCountIsBroughtIntoRange) {
  struct Case {
    const char16_t* stored;  // null: missing
    size_t running;
  } cases[] = {
      {u"100", 6},  {u"7", 6}, {u"99999999999", 6}, {u"4", 4}, {u"-1", 1}, {u"0", 1}, {u"-99999999999", 1},
      {u"many", 3}, {u"", 3},  {nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? toUtf8(c.stored) : "missing");
    ConfigStore config;
    if (c.stored) config.setText(u"download", c.stored);
    DownloadNetwork network(config);
    DownloadRequest r;
    r.dir = u"/nonexistent/";
    for (int i = 0; i < 8; ++i) {
      r.link = u"http://127.0.0.1:1/" + decimal(i) + u".bin";
      ASSERT_TRUE(network.addDownload(r));
    }
    const auto& items = network.items();
    const size_t probing = static_cast<size_t>(std::count_if(
        items.begin(), items.end(), [](const auto& item) { return item->state() == kStateProbe; }));
    EXPECT_EQ(c.running, probing);
    // The others wait for a slot, the first ones having taken theirs.
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(i < c.running ? kStateProbe : kStateWaitSlot, items[i]->state()) << i;
  }
}

// Waiting downloads take free slots in queue order: when the setting grows
// (on the next tick) and when a running one is paused (at once); a new
// download queues behind those that already wait.
TEST_F(DownloadStates, WaitingDownloadsTakeFreeSlotsInQueueOrder) {
  network.holdSlots = true;
  DownloadRequest r;
  r.dir = u"/nonexistent/";
  for (const char16_t* link :
       {u"http://127.0.0.1:1/a.bin", u"http://127.0.0.1:1/b.bin", u"http://127.0.0.1:1/c.bin"}) {
    r.link = link;
    ASSERT_TRUE(network.addDownload(r));
  }
  const auto& items = network.items();
  auto waiting = [&] {
    std::vector<bool> out;
    for (const auto& item : items) out.push_back(item->state() == kStateWaitSlot);
    return out;
  };
  EXPECT_EQ((std::vector<bool>{true, true, true}), waiting());
  network.holdSlots = false;
  config.setInt(u"download", 1);
  network.tick();
  EXPECT_EQ((std::vector<bool>{false, true, true}), waiting());
  // A slot is free, but two downloads wait before the new one.
  config.setInt(u"download", 2);
  r.link = u"http://127.0.0.1:1/d.bin";
  ASSERT_TRUE(network.addDownload(r));
  EXPECT_EQ((std::vector<bool>{false, true, true, true}), waiting());
  network.tick();
  EXPECT_EQ((std::vector<bool>{false, false, true, true}), waiting());
  network.pauseDownload(network.idOf(u"http://127.0.0.1:1/a.bin"));
  EXPECT_EQ(kStatePaused, items[0]->state());
  EXPECT_EQ((std::vector<bool>{false, false, false, true}), waiting());
}

// A link, or a file identifier without an account, is queued once; it is
// free again once its download has left the queue.
TEST_F(DownloadStates, ALinkIsQueuedOnceUntilItsDownloadLeaves) {
  network.holdSlots = true;
  DownloadRequest a;
  a.dir = u"/nonexistent/";
  a.link = u"http://127.0.0.1:1/a.bin";
  DownloadRequest b = a;
  b.link = u"http://127.0.0.1:1/b.bin";
  b.fileId = u"7_k";
  DownloadRequest sameId = b;
  sameId.link = u"http://127.0.0.1:1/c.bin";
  ASSERT_TRUE(network.addDownload(a));
  ASSERT_TRUE(network.addDownload(b));
  EXPECT_FALSE(network.addDownload(a));
  EXPECT_FALSE(network.addDownload(sameId));
  network.removeDownload(network.idOf(a.link));
  network.removeDownload(network.idOf(b.link));
  for (int i = 0; i < 500 && network.count() > 0; ++i) {
    network.tick();
    platform::sleepMs(10);
  }
  ASSERT_EQ(0u, network.count());
  EXPECT_TRUE(network.addDownload(a));
  EXPECT_TRUE(network.addDownload(sameId));
  EXPECT_FALSE(network.addDownload(b));  // its identifier is queued again
}

// The resume stamp moves with what a restart needs (keys, target files,
// sizes, the queue's items) and with nothing else, so that a client can ask
// for it on every tick and save only when it moved.
TEST_F(DownloadStates, TheResumeStampMovesWithKeysFilesAndSizesOnly) {
  network.holdSlots = true;
  DownloadRequest r;
  r.dir = u"/nonexistent/";
  r.link = u"http://127.0.0.1:1/a.bin";
  ASSERT_TRUE(network.addDownload(r));
  DownloadItem& item = *network.items()[0];
  struct Step {
    const char* what;
    std::function<void()> change;
    bool moves;
  } steps[] = {
      {"a tick", [&] { network.tick(); }, false},
      {"progress and status",
       [&] {
         item.record.setProgress(50.0, u"1 Kb/s");
         item.record.setStatusText(u"x");
       },
       false},
      {"the name", [&] { item.record.setShared(&DownloadRecord::name, u"a2.bin"); }, false},
      {"the size", [&] { item.record.setSize(1234); }, true},
      {"the target file", [&] { item.record.setShared(&DownloadRecord::file, u"/nonexistent/a.bin"); }, true},
      {"another download",
       [&] {
         r.link = u"http://127.0.0.1:1/b.bin";
         ASSERT_TRUE(network.addDownload(r));
       },
       true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t before = network.resumeStamp();
    step.change();
    EXPECT_EQ(step.moves, network.resumeStamp() != before);
  }
  bool paused = true;
  EXPECT_FALSE(network.allSettled(paused));
  network.pauseDownload(network.idOf(u"http://127.0.0.1:1/a.bin"));
  network.pauseDownload(network.idOf(u"http://127.0.0.1:1/b.bin"));
  EXPECT_TRUE(network.allSettled(paused));
  EXPECT_TRUE(paused);
}

// Rows go out when something in them changed: every download's first row,
// then only the ones whose status, progress, name or kind moved; each under
// its download's id.
TEST_F(DownloadStates, ATickSendsTheRowsThatChanged) {
  DownloadRecorder& seen = recorder;
  network.holdSlots = true;
  DownloadRequest r;
  r.dir = u"/nonexistent/";
  r.link = u"http://127.0.0.1:1/a.bin";
  ASSERT_TRUE(network.addDownload(r));
  r.link = u"http://127.0.0.1:1/b.bin";
  ASSERT_TRUE(network.addDownload(r));
  network.tick();
  ASSERT_EQ(2u, seen.rows.size());
  seen.rows.clear();
  network.tick();
  EXPECT_TRUE(seen.rows.empty());

  struct Change {
    const char* what;
    std::function<void(DownloadItem&)> change;
    int32_t rowKind;
  } changes[] = {
      {"progress text", [](DownloadItem& i) { i.record.setProgressText(u"1 Kb/s"); }, 0},
      {"status text", [](DownloadItem& i) { i.record.setStatusText(u"status"); }, 0},
      {"percent", [](DownloadItem& i) { i.record.setPercent(12.5); }, 0},
      {"size", [](DownloadItem& i) { i.record.setSize(77); }, 0},
      {"name", [](DownloadItem& i) { i.record.setShared(&DownloadRecord::name, u"b2.bin"); }, 0},
      {"paused", [](DownloadItem& i) { i.record.paused = 1; }, 3},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.change(*network.items()[1]);
    network.tick();
    ASSERT_EQ(1u, seen.rows.size());
    EXPECT_EQ(u"http://127.0.0.1:1/b.bin", seen.rows[0].key);
    EXPECT_EQ(network.items()[1]->id, seen.rows[0].id);
    EXPECT_EQ(c.rowKind, seen.rows[0].rowKind);
    seen.rows.clear();
    network.tick();
    EXPECT_TRUE(seen.rows.empty());
  }
}

// ---- Queue ------------------------------------------------------------------

TEST(DownloadQueue, SavesUnfinishedItemsAndLoadsThemBack) {
  ConfigStore config;
  DownloadRecorder recorder;
  {
    DownloadNetwork network(config, nullptr, &recorder);
    network.holdSlots = true;  // every item waits: nothing runs here
    network.setIdentity(u"AID", u"PIN");
    network.hosts = u"share.example";
    DownloadRequest a;
    a.link = u"http://share.example/file/1.html";
    a.dir = u"/tmp/d/";
    a.premiumCode = u"SECRET";
    a.isServiceLink = true;
    ASSERT_TRUE(network.addDownload(a));
    EXPECT_FALSE(network.addDownload(a));  // already queued
    DownloadRequest b;
    b.link = u"http://mirror.example/big.iso";
    b.dir = u"/tmp/e/";
    ASSERT_TRUE(network.addDownload(b));
    DownloadRequest c = b;
    c.link = u"http://other.example/x";
    c.fileId = u"7_k";
    ASSERT_TRUE(network.addDownload(c));
    DownloadRequest d = c;
    d.link = u"http://other.example/y";
    EXPECT_FALSE(network.addDownload(d));  // same identifier without an account
    EXPECT_EQ(3, recorder.count(DownloadChange::kAdded));

    network.items()[0]->record.setSize(0x1'0000'0000ull);
    network.items()[1]->record.setSize(4096);
    network.items()[1]->record.paused = 1;
    // Leftovers of a longer queue are removed by the save.
    config.setText(u"dgname[5]", u"old");
    config.setInt(u"dgroups", 6);
    network.saveQueue();
  }
  EXPECT_FALSE(config.has(u"dgname[5]"));
  int32_t count = 0;
  ASSERT_TRUE(config.getInt(u"dgroups", count));
  EXPECT_EQ(3, count);
  uint32_t low = 9, high = 9;
  EXPECT_TRUE(config.getUInt(u"fsizeL[0]", low));
  EXPECT_TRUE(config.getUInt(u"fsizeH[0]", high));
  EXPECT_EQ(0u, low);
  EXPECT_EQ(1u, high);
  EXPECT_FALSE(config.has(u"fsizeH[1]"));
  std::u16string hasp;
  ASSERT_TRUE(config.getText(u"hasp[0]", hasp));
  EXPECT_NE(u"SECRET", hasp);
  EXPECT_FALSE(config.has(u"hasp[1]"));
  std::u16string plain;
  EXPECT_TRUE(unscramble(hasp, plain));
  EXPECT_EQ(u"SECRET", plain);

  DownloadNetwork restored(config, nullptr, &recorder);
  restored.holdSlots = true;
  restored.hosts = u"share.example";
  recorder = {};
  restored.loadQueue();
  ASSERT_EQ(3u, restored.count());
  const auto& items = restored.items();
  EXPECT_EQ(u"SECRET", items[0]->record.premiumCode);
  EXPECT_TRUE(items[0]->record.isServiceLink);
  EXPECT_EQ(0x1'0000'0000ull, items[0]->record.size());
  EXPECT_FALSE(items[1]->record.isServiceLink);
  EXPECT_EQ(std::vector<std::u16string>{u"http://mirror.example/big.iso"}, items[1]->record.candidateLinks);
  EXPECT_EQ(kStatePaused, items[1]->state());   // restored paused
  EXPECT_TRUE(items[2]->record.isServiceLink);  // given by identifier
  EXPECT_EQ(kStateWaitSlot, items[2]->state());
  EXPECT_EQ(3, recorder.count(DownloadChange::kResumed));
}

// A file with a valid check whose count says two thousand million but that
// holds two items loads those two at once.
TEST(DownloadQueue, ADamagedCountLoadsOnlyTheItemsTheFileHolds) {
  ScratchDir dir;
  {
    ConfigStore written(dir.path());
    written.setInt(u"dgroups", 2000000000);
    for (int i = 0; i < 2; ++i) {
      written.setText(u"surl[" + decimal(i) + u"]", u"http://mirror.example/" + decimal(i) + u".iso");
      written.setText(u"dir[" + decimal(i) + u"]", u"/tmp/d/");
    }
    ASSERT_TRUE(written.save(u"config.ini").written);
  }
  ConfigStore config(dir.path());
  ASSERT_TRUE(config.load(u"config.ini"));
  DownloadNetwork network(config);
  network.holdSlots = true;  // every item waits: nothing runs here
  network.loadQueue();
  ASSERT_EQ(2u, network.count());
  EXPECT_EQ(u"http://mirror.example/1.iso", network.items()[1]->record.link);
}

// A queue saved over an earlier, longer one: every key of an index the new
// queue has is the new item's (an index that lost its premium code or its
// high size half loses the key), the keys past the new length are gone with
// the obsolete ones, and keys the old count never covered stay.
TEST(DownloadQueue, ASaveOverAnEarlierOneLeavesOnlyTheNewQueue) {
  ConfigStore config;
  auto request = [](const char16_t* link, const char16_t* code) {
    DownloadRequest r;
    r.link = link;
    r.dir = u"/tmp/d/";
    r.premiumCode = code;
    return r;
  };
  {
    DownloadNetwork first(config);
    first.holdSlots = true;  // every item waits: nothing runs here
    ASSERT_TRUE(first.addDownload(request(u"http://h/big", u"CODE")));
    ASSERT_TRUE(first.addDownload(request(u"http://h/a", u"")));
    ASSERT_TRUE(first.addDownload(request(u"http://h/b", u"")));
    first.items()[0]->record.setSize(5ull << 30);
    first.saveQueue();
  }
  config.setText(u"url[0]", u"obsolete");
  config.setText(u"dkey[1]", u"obsolete");
  config.setText(u"surl[9]", u"beyond the count");
  {
    DownloadNetwork second(config);
    second.holdSlots = true;
    ASSERT_TRUE(second.addDownload(request(u"http://h/a", u"")));
    ASSERT_TRUE(second.addDownload(request(u"http://h/big", u"CODE")));
    second.items()[1]->record.setSize(5ull << 30);
    second.saveQueue();
  }
  std::u16string text;
  EXPECT_TRUE(config.getText(u"surl[0]", text) && text == u"http://h/a");
  EXPECT_TRUE(config.getText(u"surl[1]", text) && text == u"http://h/big");
  for (const char16_t* gone :
       {u"hasp[0]", u"fsizeH[0]", u"url[0]", u"dkey[1]", u"surl[2]", u"dgname[2]", u"dpause[2]"})
    EXPECT_FALSE(config.has(gone)) << toUtf8(gone);
  for (const char16_t* kept : {u"hasp[1]", u"fsizeH[1]", u"fsizeL[0]", u"cname[1]", u"surl[9]"})
    EXPECT_TRUE(config.has(kept)) << toUtf8(kept);
  int32_t count = 0;
  EXPECT_TRUE(config.getInt(u"dgroups", count));
  EXPECT_EQ(2, count);
}

// A queue entry or a request without a folder goes to the download folder
// of the settings (the Desktop when none is set), never to the root.
TEST(DownloadQueue, AnEntryWithoutAFolderGoesToTheDownloadFolder) {
  std::u16string desktop;
  ASSERT_TRUE(platform::desktopFolder(desktop));
  struct Case {
    const char* what;
    const char16_t* destdir;  // null: not set
    std::u16string expected;
  } cases[] = {
      {"destdir set", u"/downloads/here/", u"/downloads/here/"},
      {"destdir not set", nullptr, platform::withTrailingSeparator(trim(desktop))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigStore config;
    if (c.destdir) config.setText(u"destdir", c.destdir);
    config.setInt(u"dgroups", 1);
    config.setText(u"surl[0]", u"http://mirror.example/a.bin");
    DownloadNetwork network(config);
    network.holdSlots = true;  // every item waits: nothing runs here
    network.loadQueue();
    ASSERT_EQ(1u, network.count());
    EXPECT_EQ(c.expected, network.items()[0]->record.dir);

    DownloadRequest request;
    request.link = u"http://mirror.example/b.bin";
    ASSERT_TRUE(network.addDownload(request));
    EXPECT_EQ(c.expected, network.items()[1]->record.dir);
  }
}

// ---- Finishing ----------------------------------------------------------------

TEST(DownloadFinish, NeverReplacesAFileThatAppearedMeanwhile) {
  ScratchDir dir;
  DownloadRecord record;
  record.dir = platform::withTrailingSeparator(dir.path());
  record.file = dir.file(u"movie.mkv");
  record.link = u"http://h/movie.mkv";
  test::writeBytes(dir.file(u"movie.mkv.bvtmp"), "downloaded");
  test::writeBytes(dir.file(u"movie.mkv"), "the user's own");
  HttpDownloadFinish finish;
  finish.settleMs = 0;
  finish.bind(kStateFinish, nullptr, nullptr, &record);
  finish.begin();
  finish.run();
  EXPECT_EQ(1, finish.result.load());
  EXPECT_EQ("the user's own", test::readBytes(dir.file(u"movie.mkv")));
  const std::u16string second = record.shared(&DownloadRecord::file);
  EXPECT_NE(dir.file(u"movie.mkv"), second);
  EXPECT_EQ(record.dir, second.substr(0, record.dir.size()));
  EXPECT_EQ(u".mkv", second.substr(second.size() - 4));
  EXPECT_EQ("downloaded", test::readBytes(second));

  // Nothing to move: result 4, and the record keeps its path.
  HttpDownloadFinish again;
  again.settleMs = 0;
  again.bind(kStateFinish, nullptr, nullptr, &record);
  again.begin();
  again.run();
  EXPECT_EQ(4, again.result.load());
  EXPECT_EQ(second, record.shared(&DownloadRecord::file));
}

// The second name of a file without an extension is the time token alone.
TEST(DownloadFinish, TheSecondNameOfAFileWithoutExtensionEndsWithoutADot) {
  ScratchDir dir;
  DownloadRecord record;
  record.dir = platform::withTrailingSeparator(dir.path());
  record.file = dir.file(u"README");
  test::writeBytes(dir.file(u"README.bvtmp"), "downloaded");
  test::writeBytes(dir.file(u"README"), "the user's own");
  HttpDownloadFinish finish;
  finish.settleMs = 0;
  finish.bind(kStateFinish, nullptr, nullptr, &record);
  finish.begin();
  finish.run();
  EXPECT_EQ(1, finish.result.load());
  const std::u16string second = record.shared(&DownloadRecord::file);
  const std::u16string leaf = lastComponent(second);
  EXPECT_EQ(std::u16string::npos, leaf.find(u'.')) << toUtf8(leaf);
  EXPECT_FALSE(leaf.empty());
  EXPECT_EQ("downloaded", test::readBytes(second));
}

TEST(DownloadFinish, WebMarkNamesTheInternetZoneAndTheLinkOnly) {
  EXPECT_EQ("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://h/a?b\r\n", platform::webMarkText(u"http://h/a?b"));
  // An address cannot add lines of its own.
  EXPECT_EQ("[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=http://h/xZoneId=0\r\n",
            platform::webMarkText(u"http://h/x\r\nZoneId=0"));
}

// A plain URL has nothing to do with the service: the states it can end in
// never show the service's texts.
TEST(DownloadStateTexts, PlainUrlNeverSpeaksOfTheService) {
  setStringLoader([](int32_t id) { return u"#" + decimal(id); });
  struct Row {
    int32_t state;
    bool service;
    const char16_t* text;
  };
  for (const Row& row : {Row{kStateMissing, true, u"#333"}, Row{kStateMissing, false, u"#341"},
                         Row{kStateUnexpected, true, u"#327"}, Row{kStateUnexpected, false, u"#342"}}) {
    DownloadRecord record;
    record.isServiceLink = row.service;
    std::unique_ptr<HttpCommandBase> state(DownloadStateFactory(row.state, 0, nullptr, nullptr, &record));
    ASSERT_TRUE(state);
    state->run();
    EXPECT_EQ(row.text, record.snapshot().statusText) << row.state << (row.service ? " service" : " plain");
  }
  setStringLoader(nullptr);
}

}  // namespace
}  // namespace brevlin
