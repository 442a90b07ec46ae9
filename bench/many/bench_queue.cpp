// The queue-scale part of the many-files benchmark (bench/many/run.py runs it
// and puts its figures beside the transfers): a stored configuration with N
// queued downloads and N queued uploads, no network.
//
//   bench_queue [--managers] [--ticks K] [--saves S] N [N ...]
//       runs every size in a process of its own (so each has its own peak
//       RSS) and prints one table;
//   bench_queue --one N [--managers] [--ticks K] [--saves S]
//       one size in this process; prints one "result ..." line.
//
// One size, as the client does it (the default):
//   1. N small local files (16 bytes) and a configuration file written the
//      way a previous run leaves it: one stored account (not connected at
//      start), N downloads (plain links, every other one paused, the rest
//      waiting for a slot) and N uploads for the account (every other one
//      paused, the rest waiting). "download" and "upload" are 0, so nothing
//      leaves the queue and nothing touches a network: the waiting items
//      cost what they cost behind three running transfers.
//   2. Start-up: the client core starts (the language library beside this
//      program, the installation identity, config.ini) and is created (the
//      accounts' groups, both queues, the rows). Wall and CPU of each.
//   3. The first timer period, once the waiting files' checks are done: the
//      tick source moves on 1000 ms and the core ticks. This tick sends
//      every row and saves the resume points; it is the worst tick.
//   4. The group is marked connected and the core ticks until every waiting
//      file is queued (13), and once more: that period sends the rows of
//      the N/2 files that turned queued (timed apart: tick_queued_ms).
//   5. K timer periods: the tick source moves on 1000 ms, then the core's
//      tick, timed (process CPU and wall); median and worst over the K
//      periods (the first one is printed apart).
//   6. S saves: the core's whole save (digest cache, both queues, settings,
//      the file, which is written to a temporary file, synced and renamed);
//      the median.
//   7. Peak RSS (getrusage) against the RSS before step 1: the managers and
//      the core's rows.
// With --managers, the two managers alone without the core: a store loads
// the file, the upload manager gets the group and loads its queue, the
// download manager its queue; the group connects and settles as above; each
// period times the upload manager's tick and the download manager's tick
// apart; a save is both queues into the store, then the store into its file,
// with the median of each of the three parts.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/client_core.h"
#include "core/config_store.h"
#include "core/text.h"
#include "download/download_network.h"
#include "framework/transfer_row.h"
#include "framework/tick_timer.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "service/account_list.h"
#include "service/service_account.h"
#include "upload/upload_network.h"

using namespace brevlin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char16_t kConfigFile[] = u"config.ini";
constexpr char16_t kAccount[] = u"bench@queue";
// Nothing listens here; nothing is meant to ask it anything either.
constexpr char16_t kNowhere[] = u"http://127.0.0.1:9/";
constexpr uint32_t kPeriodMs = 1000;

// The timed states read this clock: each timer period moves it on by 1000 ms.
std::atomic<uint32_t> gTicks{1000};
uint32_t benchTicks() { return gTicks.load(); }

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall and CPU milliseconds of one piece of work.
struct Timed {
  double wallMs = 0;
  double cpuMs = 0;
};

template <class Work>
Timed timed(Work work) {
  const double cpu0 = cpuSeconds();
  const auto wall0 = Clock::now();
  work();
  return {since(wall0) * 1000.0, (cpuSeconds() - cpu0) * 1000.0};
}

long residentKib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::u16string num(const char* format, long n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, n);
  return fromUtf8(buf);
}

// What an owner does with the managers' events: takes each row.
class RowSink : public DownloadEvents, public UploadEvents {
 public:
  void downloadRow(const TransferRow& row) override { take(row); }
  void downloadChanged(uint64_t, DownloadChange) override { ++count; }
  void downloadLeft(uint64_t, DownloadOutcome) override { ++count; }
  void downloadRefused(int32_t) override { ++count; }
  void uploadRow(const TransferRow& row) override { take(row); }
  void uploadAdded(uint64_t) override { ++count; }
  void uploadLeft(uint64_t, UploadOutcome) override { ++count; }
  void groupChanged(const UploadGroupSnapshot&) override { ++count; }
  void groupClosed(const UploadGroupSnapshot&) override { ++count; }
  void linkAdded(const UploadGroupSnapshot&, const CompletedUpload&) override { ++count; }
  long count = 0;
  TransferRow last;

 private:
  void take(const TransferRow& row) {
    ++count;
    last = row;
  }
};

// The configuration a previous run leaves behind with n queued items each.
bool writeStoredQueues(const std::u16string& configDir, const std::u16string& filesDir,
                       const std::u16string& downloadDir, long n) {
  ConfigStore store(configDir);
  // A stored "tray" marks the settings as saved before (without it the client
  // writes every default, three downloads and three uploads at once).
  store.setInt(u"tray", 1);
  // The queues are held (no transfer takes a slot), so the slot counts are
  // the defaults.
  store.setInt(u"attempts", 3);
  store.setInt(u"timeout", 15);
  store.setInt(u"timeoutatt", 1);
  store.setInt(u"md5speed", 1);

  store.setInt(u"dgroups", static_cast<int32_t>(n));
  for (long i = 0; i < n; ++i) {
    const std::u16string name = num("file%06ld.bin", i);
    store.setText(ConfigStore::itemKey(u"cname", i), u"");
    store.setText(ConfigStore::itemKey(u"dgname", i), name);
    store.setText(ConfigStore::itemKey(u"dir", i), downloadDir);
    store.setText(ConfigStore::itemKey(u"file", i), u"");
    store.setUInt(ConfigStore::itemKey(u"fsizeL", i), 256u * 1024u);
    store.setText(ConfigStore::itemKey(u"dhost", i), u"");
    store.setText(ConfigStore::itemKey(u"surl", i), std::u16string(kNowhere) + u"q/" + name);
    store.setText(ConfigStore::itemKey(u"fid", i), u"");
    store.setInt(ConfigStore::itemKey(u"dpause", i), i % 2 == 0 ? 1 : 0);
  }

  store.setInt(u"groups", 1);
  store.setText(ConfigStore::itemKey(u"group", 0), kAccount);
  store.setInt(ConfigStore::itemKey(u"gsize", 0), static_cast<int32_t>(n));
  for (long k = 0; k < n; ++k) {
    store.setText(ConfigStore::itemKey(u"src", k), filesDir + num("up%06ld.bin", k));
    store.setText(ConfigStore::itemKey(u"dst", k), u"");
    store.setUInt(ConfigStore::itemKey(u"sizeL", k), 16);
    store.setText(ConfigStore::itemKey(u"time", k), u"");
    store.setText(ConfigStore::itemKey(u"md5", k), u"");
    store.setText(ConfigStore::itemKey(u"hname", k), kAccount);
    store.setText(ConfigStore::itemKey(u"ftp", k), u"");
    store.setInt(ConfigStore::itemKey(u"pauseupl", k), k % 2 == 0 ? 1 : 0);
  }
  store.setInt(u"delayed", 0);
  // The account of the uploads, stored as "account add" stores it, not
  // connected at start.
  StoredAccount entry;
  entry.name = kAccount;
  entry.login = u"bench";
  entry.hash = passwordHash(u"bench");
  entry.project = u"bench";
  appendAccount(store, entry);
  return store.save(kConfigFile).written;
}

bool makeFiles(const std::string& dir, long n) {
  const char content[16] = {'b', 'r', 'e', 'v', 'l', 'i', 'n', ' ', 'q', 'u', 'e', 'u', 'e', '.', '.', '\n'};
  for (long k = 0; k < n; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/up%06ld.bin", k);
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(content, 1, sizeof content, f) == sizeof content;
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}

struct StateCounts {
  std::map<int32_t, long> downloads, uploads;
};

StateCounts countStates(const DownloadNetwork& dl, const Network& up) {
  StateCounts c;
  for (const auto& item : dl.items()) ++c.downloads[item->state()];
  for (size_t g = 0; g < up.groupCount(); ++g) {
    const UploadGroup* group = up.groupAt(static_cast<int64_t>(g));
    for (size_t i = 0; i < group->fileCount(); ++i) ++c.uploads[group->fileAt(i)->state()];
  }
  return c;
}

std::string describe(const std::map<int32_t, long>& states) {
  std::string s;
  for (const auto& [state, count] : states) {
    if (!s.empty()) s += ',';
    s += std::to_string(state);
    s += ':';
    s += std::to_string(count);
  }
  return s.empty() ? "-" : s;
}

// The scratch folder of one size: the files to upload, the configuration
// that lists them and the download folder.
struct Scratch {
  std::u16string root, configDir, filesDir, downloadDir;
  uint64_t configBytes = 0;
};

bool prepare(long n, Scratch& w) {
  std::u16string temp;
  platform::tempFolder(temp);
  std::string folder = toUtf8(temp) + "brevlin-bench-queue-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return false;
  }
  w.root = fromUtf8(folder);
  w.configDir = w.root + u"/config";
  w.filesDir = w.root + u"/files/";
  w.downloadDir = w.root + u"/downloads/";
  platform::createFolder(w.configDir);
  platform::createFolder(w.root + u"/files");
  platform::createFolder(w.root + u"/downloads");
  if (!makeFiles(toUtf8(w.root + u"/files"), n) ||
      !writeStoredQueues(w.configDir, w.filesDir, w.downloadDir, n)) {
    std::fprintf(stderr, "cannot write the files under %s\n", folder.c_str());
    platform::removeTree(w.root);
    return false;
  }
  platform::fileSize(w.configDir + u"/" + kConfigFile, w.configBytes);
  return true;
}

// Whether the queues are whole and every item waits where it should.
bool queuesWhole(const DownloadNetwork& dl, const Network& up, long n) {
  StateCounts c = countStates(dl, up);
  const UploadGroup* group = up.groupAt(0);
  return group && dl.count() == static_cast<size_t>(n) && group->fileCount() == static_cast<size_t>(n) &&
         c.downloads[kStatePaused] == (n + 1) / 2 && c.downloads[kStateWaitSlot] == n / 2 &&
         c.uploads[kUpPaused] == (n + 1) / 2 && c.uploads[kUpQueued] == n / 2;
}

// The shell of the client: takes the wake-ups, which the loop below turns
// into advance() as a shell does.
class BenchShell : public ClientCoreCallback {
 public:
  void wakeUp() override { woken.store(true); }
  std::atomic<bool> woken{false};
};

int runClient(long n, int ticks, int saves) {
  setTickSource(&benchTicks);
  const long baseKib = residentKib();
  Scratch w;
  if (!prepare(n, w)) return 2;
  // The installation identity's stand-in registry lives in the scratch
  // folder; the service's host is a port where nothing listens (nothing is
  // meant to ask it anything).
  setenv("BREVLIN_REGISTRY", toUtf8(w.root + u"/registry.txt").c_str(), 1);
  setenv("BREVLIN_SERVICE_HOST", "127.0.0.1:9", 1);
  int rc = 0;
  {
    BenchShell shell;
    ClientCore core(shell, w.configDir);
    auto serveWakeUps = [&] {
      if (shell.woken.exchange(false)) core.advance();
    };
    StartOptions options;
    platform::programFolder(options.programFolder);
    options.lcid = 1033;
    options.createIdentity = true;

    // 2. Start-up.
    StartResult started = StartResult::kOk;
    const Timed start = timed([&] { started = core.start(options); });
    if (started != StartResult::kOk) {
      std::fprintf(stderr, "the client did not start: %s\n", startResultText(started));
      platform::removeTree(w.root);
      return 1;
    }
    core.holdSlots();
    const Timed create = timed([&] { core.create(u""); });
    const long afterLoadKib = residentKib();
    Network& up = core.uploads();
    DownloadNetwork& dl = core.downloads();
    UploadGroup* group = up.groupAt(0);
    if (!group) {
      std::fprintf(stderr, "the account has no upload group\n");
      platform::removeTree(w.root);
      return 1;
    }

    // 3. The first period, once the files that wait for their account have
    // been checked (the checks run on one worker meanwhile).
    const auto checkStart = Clock::now();
    auto checked = [&] {
      for (const auto& f : group->files)
        if (!f->runner.isFinished()) return false;
      return true;
    };
    while (!checked() && since(checkStart) < 300) {
      serveWakeUps();
      platform::sleepMs(5);
    }
    gTicks += kPeriodMs;
    const Timed first = timed([&] { core.tick(); });

    // 4. The account is connected: the waiting files queue up.
    group->servers.setAvailable({u"127.0.0.1:9"});
    group->state = kGroupConnected;
    const auto settleStart = Clock::now();
    long settleTicks = 0;
    for (;;) {
      const StateCounts c = countStates(dl, up);
      const auto queued = c.uploads.find(kUpQueued);
      if (queued != c.uploads.end() && queued->second == n / 2) break;
      if (since(settleStart) > 300) {
        std::fprintf(stderr, "uploads did not settle: %s\n", describe(c.uploads).c_str());
        rc = 1;
        break;
      }
      serveWakeUps();
      core.tick();
      ++settleTicks;
      platform::sleepMs(5);
    }
    // A file's row goes out on the tick after its step: one more period
    // sends the rows of the files that turned queued, N/2 rows at once.
    serveWakeUps();
    gTicks += kPeriodMs;
    const Timed queuedRows = timed([&] { core.tick(); });
    ++settleTicks;
    const double settleMs = since(settleStart) * 1000.0;

    // 5. Timer periods.
    std::vector<double> cpu, wall;
    for (int t = 0; t < ticks; ++t) {
      serveWakeUps();
      gTicks += kPeriodMs;
      const Timed one = timed([&] { core.tick(); });
      cpu.push_back(one.cpuMs);
      wall.push_back(one.wallMs);
    }

    // 6. Saves.
    std::vector<double> saveWall, saveCpu;
    bool savedOk = true;
    for (int s = 0; s < saves; ++s) {
      const Timed t = timed([&] { savedOk = core.saveEverything() && savedOk; });
      saveWall.push_back(t.wallMs);
      saveCpu.push_back(t.cpuMs);
    }
    if (!savedOk) {
      std::fprintf(stderr, "a save failed\n");
      rc = 1;
    }
    uint64_t savedBytes = 0;
    platform::fileSize(w.configDir + u"/" + kConfigFile, savedBytes);

    const StateCounts c = countStates(dl, up);
    const bool whole = queuesWhole(dl, up, n) && core.rows().size() == static_cast<size_t>(2 * n);
    if (!whole) rc = 1;
    const long peak = std::max({peakKib(), afterLoadKib, residentKib()});
    std::printf(
        "result items=%ld ok=%d mode=client load_ms=%.2f load_cpu_ms=%.2f load_start_ms=%.2f "
        "load_create_ms=%.2f "
        "settle_ms=%.1f settle_ticks=%ld tick_queued_ms=%.3f tick_first_ms=%.3f tick_ms=%.3f "
        "tick_max_ms=%.3f tick_wall_ms=%.3f "
        "save_ms=%.2f save_cpu_ms=%.2f save_max_ms=%.2f config_bytes=%llu saved_bytes=%llu "
        "rss_base_kib=%ld rss_loaded_kib=%ld rss_peak_kib=%ld rows=%zu downloads=%s uploads=%s\n",
        n, whole && rc == 0 ? 1 : 0, start.wallMs + create.wallMs, start.cpuMs + create.cpuMs, start.wallMs,
        create.wallMs, settleMs, settleTicks, queuedRows.cpuMs, first.cpuMs, median(cpu), worst(cpu),
        median(wall), median(saveWall), median(saveCpu), worst(saveWall), (unsigned long long)w.configBytes,
        (unsigned long long)savedBytes, baseKib, afterLoadKib, peak, core.rows().size(),
        describe(c.downloads).c_str(), describe(c.uploads).c_str());
    std::fflush(stdout);
    core.close();
  }
  platform::removeTree(w.root);
  setTickSource(nullptr);
  return rc;
}

int runManagers(long n, int ticks, int saves) {
  setTickSource(&benchTicks);
  const long baseKib = residentKib();
  Scratch w;
  if (!prepare(n, w)) return 2;
  const std::u16string& root = w.root;
  const std::u16string& configDir = w.configDir;
  const uint64_t configBytes = w.configBytes;
  int rc = 0;

  RowSink rows;
  {
    ServiceAccount account;
    account.endpoint = kNowhere;
    account.accountName = kAccount;
    account.project = u"bench";
    account.login = u"bench";
    account.pass = u"0123456789abcdef0123456789abcdef";
    account.appid = u"0123456789abcdef";

    // 2. Start-up.
    ConfigStore store(configDir);
    auto up = std::make_unique<Network>(&rows);
    std::unique_ptr<DownloadNetwork> dl;
    bool loaded = false;
    const Timed loadFile = timed([&] { loaded = store.load(kConfigFile); });
    const Timed loadUp = timed([&] {
      up->setStore(store);
      up->holdSlots = true;
      up->addOrUpdateGroup(account, false);
      up->loadQueue();
    });
    const Timed loadDl = timed([&] {
      dl = std::make_unique<DownloadNetwork>(store, nullptr, &rows);
      dl->endpoint = kNowhere;
      dl->hosts = u"share.brevlin.example";
      dl->holdSlots = true;
      dl->loadQueue();
    });
    if (!loaded) {
      std::fprintf(stderr, "the stored configuration did not load\n");
      rc = 1;
    }
    const long afterLoadKib = residentKib();

    // 3. The account is connected: the waiting files finish their file check
    // and queue up (the timer period here is the work, not the clock).
    UploadGroup* group = up->groupAt(0);
    group->servers.setAvailable({u"127.0.0.1:9"});
    group->state = kGroupConnected;
    const auto settleStart = Clock::now();
    long settleTicks = 0;
    for (;;) {
      const StateCounts c = countStates(*dl, *up);
      const auto queued = c.uploads.find(kUpQueued);
      if (queued != c.uploads.end() && queued->second == n / 2) break;
      if (since(settleStart) > 300) {
        std::fprintf(stderr, "uploads did not settle: %s\n", describe(c.uploads).c_str());
        rc = 1;
        break;
      }
      up->tick();
      ++settleTicks;
      platform::sleepMs(5);
    }
    const double settleMs = since(settleStart) * 1000.0;

    // 4. Timer periods.
    std::vector<double> upCpu, dlCpu, bothCpu, bothWall;
    for (int t = 0; t < ticks; ++t) {
      gTicks += kPeriodMs;
      const Timed u = timed([&] { up->tick(); });
      const Timed d = timed([&] { dl->tick(); });
      upCpu.push_back(u.cpuMs);
      dlCpu.push_back(d.cpuMs);
      bothCpu.push_back(u.cpuMs + d.cpuMs);
      bothWall.push_back(u.wallMs + d.wallMs);
    }

    // 5. Saves.
    std::vector<double> saveWall, saveCpu, saveUp, saveDl, saveFile;
    bool savedOk = true;
    for (int s = 0; s < saves; ++s) {
      Timed parts[3];
      const Timed t = timed([&] {
        parts[0] = timed([&] { up->saveQueue(); });
        parts[1] = timed([&] { dl->saveQueue(); });
        parts[2] = timed([&] { savedOk = store.save(kConfigFile) && savedOk; });
      });
      saveWall.push_back(t.wallMs);
      saveCpu.push_back(t.cpuMs);
      saveUp.push_back(parts[0].wallMs);
      saveDl.push_back(parts[1].wallMs);
      saveFile.push_back(parts[2].wallMs);
    }
    if (!savedOk) {
      std::fprintf(stderr, "a save failed\n");
      rc = 1;
    }
    uint64_t savedBytes = 0;
    platform::fileSize(configDir + u"/" + kConfigFile, savedBytes);

    StateCounts c = countStates(*dl, *up);
    const bool whole = queuesWhole(*dl, *up, n);
    if (!whole) rc = 1;
    // The kernel's high-water mark lags a little behind its counters.
    const long peak = std::max({peakKib(), afterLoadKib, residentKib()});

    std::printf(
        "result items=%ld ok=%d mode=managers load_ms=%.2f load_cpu_ms=%.2f load_file_ms=%.2f "
        "load_up_ms=%.2f load_dl_ms=%.2f "
        "settle_ms=%.1f settle_ticks=%ld tick_ms=%.3f tick_max_ms=%.3f tick_wall_ms=%.3f "
        "tick_up_ms=%.3f tick_up_max_ms=%.3f tick_dl_ms=%.3f tick_dl_max_ms=%.3f "
        "save_ms=%.2f save_cpu_ms=%.2f save_max_ms=%.2f save_up_ms=%.2f save_dl_ms=%.2f save_file_ms=%.2f "
        "config_bytes=%llu saved_bytes=%llu "
        "rss_base_kib=%ld rss_loaded_kib=%ld rss_peak_kib=%ld rows=%ld downloads=%s uploads=%s\n",
        n, whole && rc == 0 ? 1 : 0, loadFile.wallMs + loadUp.wallMs + loadDl.wallMs,
        loadFile.cpuMs + loadUp.cpuMs + loadDl.cpuMs, loadFile.wallMs, loadUp.wallMs, loadDl.wallMs, settleMs,
        settleTicks, median(bothCpu), worst(bothCpu), median(bothWall), median(upCpu), worst(upCpu),
        median(dlCpu), worst(dlCpu), median(saveWall), median(saveCpu), worst(saveWall), median(saveUp),
        median(saveDl), median(saveFile), (unsigned long long)configBytes, (unsigned long long)savedBytes,
        baseKib, afterLoadKib, peak, rows.count, describe(c.downloads).c_str(), describe(c.uploads).c_str());
    std::fflush(stdout);
    dl.reset();
    up.reset();
  }
  platform::removeTree(root);
  setTickSource(nullptr);
  return rc;
}

// "key=value" pairs of a result line.
std::map<std::string, std::string> parseResult(const std::string& line) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t end = std::min(line.find(' ', pos), line.size());
    const std::string word = line.substr(pos, end - pos);
    const size_t eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    pos = end + 1;
  }
  return out;
}

double field(const std::map<std::string, std::string>& r, const char* key) {
  const auto it = r.find(key);
  return it == r.end() ? 0.0 : std::atof(it->second.c_str());
}

int runSizes(const std::vector<long>& sizes, int ticks, int saves, bool managers) {
  char self[4096] = {};
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 2;
  std::printf("%8s %9s %9s %9s %9s %9s %9s %9s %9s %8s\n", "items", "load ms", "settle s", "tick ms",
              "worst ms", managers ? "up ms" : "first ms", managers ? "down ms" : "", "save ms", "peak MiB",
              "B/item");
  int rc = 0;
  double prevItems = 0, prevKib = 0;
  for (long n : sizes) {
    const std::string command = std::string("'") + self + "' --one " + std::to_string(n) + " --ticks " +
                                std::to_string(ticks) + " --saves " + std::to_string(saves) +
                                (managers ? " --managers" : "");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 2;
    std::string line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe))
      if (std::strncmp(buf, "result ", 7) == 0) line = buf;
    const int status = pclose(pipe);
    const auto r = parseResult(line);
    if (line.empty() || status != 0 || field(r, "ok") != 1) rc = 1;
    const double peak = field(r, "rss_peak_kib");
    const double base = field(r, "rss_base_kib");
    // Bytes per queued item (downloads and uploads together): over the
    // baseline for the first size, between sizes after that.
    const double items = 2.0 * double(n);
    const double perItem =
        prevItems > 0 ? (peak - prevKib) * 1024.0 / (items - prevItems) : (peak - base) * 1024.0 / items;
    // The managers apart, or the client's first tick.
    char parts[2][32] = {};
    std::snprintf(parts[0], sizeof parts[0], "%9.2f", field(r, managers ? "tick_up_ms" : "tick_first_ms"));
    if (managers)
      std::snprintf(parts[1], sizeof parts[1], "%9.2f", field(r, "tick_dl_ms"));
    else
      std::snprintf(parts[1], sizeof parts[1], "%9s", "");
    std::printf("%8ld %9.1f %9.1f %9.2f %9.2f %s %s %9.1f %9.1f %8.0f%s\n", n, field(r, "load_ms"),
                field(r, "settle_ms") / 1000.0, field(r, "tick_ms"), field(r, "tick_max_ms"), parts[0],
                parts[1], field(r, "save_ms"), peak / 1024.0, perItem, field(r, "ok") == 1 ? "" : "  WRONG");
    prevItems = items;
    prevKib = peak;
  }
  std::printf(
      "items: per queue (N downloads and N uploads); tick: CPU of %s, median of %d periods and worst of "
      "them%s; B/item: peak RSS growth per queued item, over the program's start for the first size, from "
      "the size before after that\n",
      managers ? "both managers' ticks" : "the client core's tick", ticks,
      managers ? ""
               : "; first ms: the first period after the start, which sends every row and saves the whole "
                 "configuration once");
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  int ticks = 9, saves = 3;
  long one = 0;
  bool managers = false;
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ticks" && i + 1 < argc) {
      ticks = std::atoi(argv[++i]);
    } else if (a == "--saves" && i + 1 < argc) {
      saves = std::atoi(argv[++i]);
    } else if (a == "--managers") {
      managers = true;
    } else if (a == "--one" && i + 1 < argc) {
      one = std::atol(argv[++i]);
    } else if (!a.empty() && a[0] != '-') {
      sizes.push_back(std::atol(a.c_str()));
    } else {
      std::fprintf(stderr, "usage: bench_queue [--managers] [--ticks K] [--saves S] N [N ...] | --one N\n");
      return 2;
    }
  }
  if (ticks < 1 || saves < 1) return 2;
  if (one > 0) return managers ? runManagers(one, ticks, saves) : runClient(one, ticks, saves);
  if (sizes.empty()) sizes = {1000, 10000, 20000};
  return runSizes(sizes, ticks, saves, managers);
}
