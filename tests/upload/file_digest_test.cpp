#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/config_store.h"
#include "core/md5.h"
#include "core/text.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "upload/file_digest.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace brevlin {
namespace {

using test::ScratchDir;
using test::writeBytes;

using test::patternBytes;

// A minute after the times of the records the cache is given.
constexpr const char16_t* kLater = u"01.02.2026 11:00";

UploadRecord recordFor(const std::u16string& path) {
  UploadRecord r;
  r.src = path;
  r.name = fileNameOf(path);
  return r;
}

TEST(UploadRecordName, PartAfterTheLastSeparator) {
  struct Case {
    const char16_t* src;
    const char16_t* name;
  } cases[] = {
      {u"C:\\data\\movie.avi", u"movie.avi"},
      {u"plain.bin", u"plain.bin"},
      {u"/home/u/notes.txt", u"notes.txt"},
      {u"C:\\folder\\", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNameOf(c.src), c.name) << toUtf8(c.src);
}

TEST(DayOfYear, MonthsAndLeapYears) {
  struct Case {
    int y, m, d;
    uint32_t want;
  } cases[] = {
      {2023, 1, 1, 1},     {2023, 3, 1, 60}, {2024, 3, 1, 61}, {2023, 12, 31, 365},
      {2024, 12, 31, 366}, {2100, 3, 1, 61},  // the divisible-by-4 rule, as the stored ages were always
                                              // computed
  };
  for (const Case& c : cases) EXPECT_EQ(dayOfYear(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
}

TEST(DigestCache, AgesOutAfterSevenDaysAcrossTheNewYear) {
  struct Case {
    uint32_t stored, today;
    bool kept;
  } cases[] = {
      {360, 2, false},  // 2 - 360 + 365 = 7
      {361, 2, true},   // 6
      {100, 100, true}, {100, 106, true}, {100, 107, false}, {365, 1, true},
  };
  for (const Case& c : cases) {
    ConfigStore file;
    file.setInt(u"files", 1);
    file.setText(u"src[0]", u"a.bin");
    file.setText(u"md5[0]", u"0123456789abcdef0123456789abcdef");
    file.setUInt(u"sizeL[0]", 10);
    file.setUInt(u"mtime[0]", c.stored);
    DigestCache cache;
    cache.loadFrom(file, c.today);
    EXPECT_EQ(cache.entries().count(u"a.bin"), c.kept ? 1u : 0u) << c.stored << " on " << c.today;
  }
}

TEST(DigestCache, SavesAndLoadsBackWithSplitSizes) {
  DigestCache cache;
  UploadRecord big = recordFor(u"C:\\data\\big.iso");
  big.md5 = u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  big.time = u"01.02.2026 10:11";
  big.setSize(5ull << 30);
  UploadRecord small = recordFor(u"small.txt");
  small.md5 = u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  small.time = u"01.02.2026 09:00";
  small.setSize(42);
  cache.store(big, 40, kLater);
  cache.store(small, 41, kLater);

  ConfigStore file;
  cache.saveTo(file);
  std::u16string text;
  // Map order: "C:\data\big.iso" before "small.txt"; the whole path is kept.
  ASSERT_TRUE(file.getText(u"src[0]", text));
  EXPECT_EQ(text, u"C:\\data\\big.iso");
  ASSERT_TRUE(file.getText(u"sizeH[0]", text));
  EXPECT_EQ(text, u"1");
  ASSERT_TRUE(file.getText(u"sizeL[0]", text));
  EXPECT_EQ(text, u"1073741824");
  EXPECT_FALSE(file.has(u"sizeH[1]"));
  ASSERT_TRUE(file.getText(u"files", text));
  EXPECT_EQ(text, u"2");

  // Through the file and its check digest.
  ScratchDir dir;
  ConfigStore writer(dir.path());
  for (const auto& [k, v] : file.entries()) writer.setText(k, v);
  ASSERT_TRUE(writer.save(u"digests.ini"));
  ConfigStore reader(dir.path());
  ASSERT_TRUE(reader.load(u"digests.ini"));
  DigestCache loaded;
  loaded.loadFrom(reader, 42);
  ASSERT_EQ(loaded.entries().size(), 2u);
  const DigestEntry& e = loaded.entries().at(u"C:\\data\\big.iso");
  EXPECT_EQ(e.size, 5ull << 30);
  EXPECT_EQ(e.md5, big.md5);
  EXPECT_EQ(e.time, big.time);
  EXPECT_EQ(e.mtime, 40u);
  EXPECT_EQ(loaded.entries().at(u"small.txt").size, 42u);
}

// A cached digest goes only to the file it was taken of: the same path, and
// a time that neither the current minute nor the minute of storing shares
// (a file written again within one minute keeps its time text).
TEST(DigestCache, ADigestIsUsedOnlyWhenItCannotBeAnotherFiles) {
  const std::u16string written = u"05.03.2026 10:11";
  UploadRecord stored = recordFor(u"/A/report.bin");
  stored.md5 = u"dddddddddddddddddddddddddddddddd";
  stored.time = written;
  stored.setSize(4096);
  struct Case {
    const char16_t* path;
    const char16_t* storedIn;  // the minute of storing
    const char16_t* lookedUpIn;
    bool used;
  } cases[] = {
      {u"/A/report.bin", u"05.03.2026 10:14", u"05.03.2026 10:20", true},
      {u"/B/report.bin", u"05.03.2026 10:14", u"05.03.2026 10:20", false},  // same name, size and time
      {u"report.bin", u"05.03.2026 10:14", u"05.03.2026 10:20", false},
      {u"/A/report.bin", u"05.03.2026 10:14", u"05.03.2026 10:11", false},  // written this minute
      {u"/A/report.bin", u"05.03.2026 10:11", u"05.03.2026 10:20", false},  // stored in its minute
  };
  for (const Case& c : cases) {
    DigestCache cache;
    cache.store(stored, 64, c.storedIn);
    UploadRecord r = recordFor(c.path);
    EXPECT_EQ(cache.lookup(r, c.lookedUpIn), c.used) << toUtf8(c.path) << " " << toUtf8(c.lookedUpIn);
    EXPECT_EQ(r.md5.empty(), !c.used);
    EXPECT_EQ(r.fileSize(), c.used ? 4096u : 0u);
  }
  // Stored again in the minute of its time, the path's earlier entry goes
  // too; through the file, nothing of it comes back.
  DigestCache cache;
  cache.store(stored, 64, u"05.03.2026 10:14");
  cache.store(stored, 64, written);
  EXPECT_TRUE(cache.entries().empty());
  UploadRecord untimed = recordFor(u"/A/untimed.bin");
  untimed.md5 = stored.md5;
  cache.store(untimed, 64, written);
  EXPECT_TRUE(cache.entries().empty());
}

// A path the store could not keep as it is (a line break, a blank at its
// start) is left out of the cache file; the file keeps every other entry and
// saves without skipping anything. The file is only hashed again next time.
TEST(DigestCache, ANameTheStoreCannotKeepIsLeftOut) {
  DigestCache cache;
  for (const char16_t* path : {u"/data/line\nbreak.bin", u" leading.bin", u"/data/fine.bin"}) {
    UploadRecord r = recordFor(path);
    r.md5 = u"cccccccccccccccccccccccccccccccc";
    r.time = u"01.02.2026 09:00";
    r.setSize(7);
    cache.store(r, 30, kLater);
  }
  ConfigStore file;
  cache.saveTo(file);
  std::u16string text;
  ASSERT_TRUE(file.getText(u"files", text));
  EXPECT_EQ(text, u"1");
  ASSERT_TRUE(file.getText(u"src[0]", text));
  EXPECT_EQ(text, u"/data/fine.bin");
  EXPECT_FALSE(file.has(u"src[1]"));
  ScratchDir dir;
  file.setFolder(dir.path());
  const ConfigStore::SaveResult saved = file.save(u"digests.ini");
  EXPECT_TRUE(saved.written);
  EXPECT_TRUE(saved.skipped.empty());
}

TEST(FileCheck, OutcomesByFileState) {
  ScratchDir dir;
  writeBytes(dir.file(u"empty.bin"), "");
  writeBytes(dir.file(u"data.bin"), "0123456789");
  struct Case {
    const char16_t* name;
    uint64_t knownSize;
    int32_t check, digest;
  } cases[] = {
      {u"missing.bin", 0, kDigestUnreadable, kDigestUnreadable},
      {u"empty.bin", 0, kDigestEmpty, kDigestEmpty},
      {u"data.bin", 0, kDigestOk, kDigestOk},
      {u"data.bin", 11, kDigestChanged, kDigestChanged},  // queued with another size
  };
  std::atomic<int32_t> stop{0};
  for (const Case& c : cases) {
    UploadRecord a = recordFor(dir.file(c.name));
    a.setSize(c.knownSize);
    UploadRecord b = a;
    EXPECT_EQ(checkUploadFile(a), c.check) << toUtf8(c.name);
    EXPECT_EQ(digestUploadFile(b, 0, stop, u"", false), c.digest) << toUtf8(c.name);
    if (c.digest == kDigestOk) {
      EXPECT_EQ(a.fileSize(), 10u);
      EXPECT_FALSE(a.time.empty());
      EXPECT_EQ(a.time, b.time);
      EXPECT_EQ(toUtf8(b.md5), md5HexBytes("0123456789"));
    }
  }
}

TEST(FileDigest, HashesBlocksOneBehindTheReads) {
  ScratchDir dir;
  // Two whole blocks and an odd tail, and an exact multiple of the block.
  for (size_t n : {2 * kDigestBlock + 12345, 3 * kDigestBlock, size_t{1}}) {
    const std::string bytes = patternBytes(n);
    writeBytes(dir.file(u"f.bin"), bytes);
    UploadRecord r = recordFor(dir.file(u"f.bin"));
    std::atomic<int32_t> stop{0};
    ASSERT_EQ(digestUploadFile(r, 1, stop, u"%s", false), kDigestOk) << n;
    EXPECT_EQ(toUtf8(r.md5), md5HexBytes(bytes)) << n;
    EXPECT_EQ(r.percent(), 100.0);
  }
}

TEST(FileDigest, AKnownDigestIsNotHashedAgainAndAChangedFileIsSeen) {
  ScratchDir dir;
  writeBytes(dir.file(u"f.bin"), "first content");
  UploadRecord r = recordFor(dir.file(u"f.bin"));
  r.md5 = u"ffffffffffffffffffffffffffffffff";
  std::atomic<int32_t> stop{0};
  EXPECT_EQ(digestUploadFile(r, 1, stop, u"", false), kDigestOk);
  EXPECT_EQ(r.md5, u"ffffffffffffffffffffffffffffffff");

  // The cache hands the file's values to the same path; written again
  // since, the file is seen to have changed.
  DigestCache cache;
  r.setShared(&UploadRecord::time, u"01.02.2026 10:11");
  cache.store(r, 10, kLater);
  writeBytes(dir.file(u"f.bin"), "another, longer content");
  UploadRecord second = recordFor(dir.file(u"f.bin"));
  ASSERT_TRUE(cache.lookup(second, kLater));
  EXPECT_EQ(second.md5, r.md5);
  EXPECT_EQ(checkUploadFile(second), kDigestChanged);
  EXPECT_EQ(digestUploadFile(second, 1, stop, u"", false), kDigestChanged);
}

TEST(FileDigest, StopWhileHashingLeavesTheDigestUnset) {
  ScratchDir dir;
  writeBytes(dir.file(u"big.bin"), patternBytes(8 * kDigestBlock));
  UploadRecord r = recordFor(dir.file(u"big.bin"));
  std::atomic<int32_t> stop{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stop = 1;
  });
  // md5speed 50: 304 ms after each block, so the stop comes in the middle.
  EXPECT_EQ(digestUploadFile(r, 50, stop, u"", true), kDigestUnreadable);
  stopper.join();
  EXPECT_TRUE(r.md5.empty());
}

// The digest covers exactly the size the check recorded; a file that grows
// or shrinks while it is hashed ends as changed with no digest, so that the
// upload takes it again from the start instead of offering a digest of bytes
// that are not the recorded ones. On Windows the digest shares the file for
// reading only, so nobody can change it meanwhile.
TEST(FileDigest, AFileThatChangesWhileHashedEndsChanged) {
#ifdef _WIN32
  const bool canChange = false;
#else
  const bool canChange = true;
#endif
  const uint64_t odd = kDigestBlock + 1000;  // the last read asks past the end
  struct Case {
    const char* what;
    uint64_t size;
    int64_t change;  // bytes added (> 0) or removed (< 0) after the first block
    int32_t result;
  } cases[] = {
      {"unchanged", odd, 0, kDigestOk},
      {"grew within the last block", odd, 500, kDigestChanged},
      {"grew after the last block", 2 * kDigestBlock, 10, kDigestChanged},
      {"shrank into the last block", odd, -500, kDigestChanged},
      {"shrank by one byte", odd, -1, kDigestChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::u16string path = dir.file(u"growing.bin");
    const std::string bytes = patternBytes(static_cast<size_t>(c.size));
    writeBytes(path, bytes);
    UploadRecord r = recordFor(path);
    std::atomic<int32_t> stop{0};
    std::thread changer([&] {
      // After the first block (md5speed 50: a 304 ms pause follows it).
      while (r.percent() <= 0.0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (c.change == 0) return;
      platform::File f;
      const bool opened =
          f.open(path, platform::Access::ReadWrite, platform::ShareRead | platform::ShareWrite,
                 platform::Disposition::OpenExisting);
      EXPECT_EQ(opened, canChange);
      if (!opened) return;
      if (c.change > 0) {
        const std::string more(static_cast<size_t>(c.change), 'x');
        ASSERT_TRUE(f.writeAt(c.size, more.data(), more.size()));
      } else {
        ASSERT_TRUE(f.resize(c.size - static_cast<uint64_t>(-c.change)));
      }
    });
    const int32_t result = digestUploadFile(r, 50, stop, u"", true);
    changer.join();
    const int32_t expected = canChange ? c.result : kDigestOk;
    EXPECT_EQ(result, expected);
    EXPECT_EQ(r.fileSize(), c.size);
    if (expected == kDigestOk) {
      EXPECT_EQ(toUtf8(r.md5), md5HexBytes(bytes));
    } else {
      EXPECT_TRUE(r.md5.empty()) << toUtf8(r.md5);
    }
  }
}

#ifndef _WIN32
// Pages of the file in the system's file cache (mincore); -1 when unknown.
// With `drop` the cached pages are written back and dropped first.
long cachedPages(const std::u16string& path, bool drop = false) {
  const int fd = ::open(toUtf8(path).c_str(), O_RDONLY);
  if (fd < 0) return -1;
  long count = -1;
  const off_t size = lseek(fd, 0, SEEK_END);
  if (drop) {
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  void* map = size > 0 ? mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (map != MAP_FAILED) {
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> vec(static_cast<size_t>((size + page - 1) / page));
    if (mincore(map, static_cast<size_t>(size), vec.data()) == 0) {
      count = 0;
      for (unsigned char v : vec) count += v & 1;
    }
    munmap(map, static_cast<size_t>(size));
  }
  ::close(fd);
  return count;
}

// Hashing keeps the file out of the cache: the blocks read, and those asked
// for ahead of the reads, are gone when it ends, also when it was stopped.
TEST(FileDigest, LeavesNothingInTheFileCache) {
  ScratchDir dir;
  const std::u16string path = dir.file(u"big.bin");
  const std::string bytes = patternBytes(12 * kDigestBlock + 777);
  writeBytes(path, bytes);
  if (cachedPages(path, true) != 0) GTEST_SKIP() << "this file system keeps the pages (tmpfs?)";
  {
    UploadRecord r = recordFor(path);
    std::atomic<int32_t> stop{0};
    ASSERT_EQ(digestUploadFile(r, 0, stop, u"", false), kDigestOk);
    EXPECT_EQ(toUtf8(r.md5), md5HexBytes(bytes));
    EXPECT_EQ(cachedPages(path), 0);
  }
  {
    UploadRecord r = recordFor(path);
    std::atomic<int32_t> stop{0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = 1;
    });
    EXPECT_EQ(digestUploadFile(r, 10, stop, u"", true), kDigestUnreadable);
    stopper.join();
    EXPECT_EQ(cachedPages(path), 0);
  }
}
#endif

// The "md5speed" pause follows every block; nothing is waited for once the
// last block is hashed, so the upload goes on to the service at once.
TEST(FileDigest, PausesPerBlockAndNotAfterTheDigest) {
  struct Case {
    int32_t speed;
    size_t blocks;
    long atLeastMs;  // the pauses of the blocks
    long belowMs;    // a second's wait after the digest would pass this
  } cases[] = {
      {50, 2, 2 * 304, 2 * 304 + 1000},
      {0, 3, 3 * 4, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ScratchDir dir;
    const std::string bytes = patternBytes(c.blocks * kDigestBlock);
    writeBytes(dir.file(u"f.bin"), bytes);
    UploadRecord r = recordFor(dir.file(u"f.bin"));
    std::atomic<int32_t> stop{0};
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(digestUploadFile(r, c.speed, stop, u"", true), kDigestOk);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    EXPECT_EQ(toUtf8(r.md5), md5HexBytes(bytes));
    EXPECT_GE(ms, c.atLeastMs);
    EXPECT_LT(ms, c.belowMs);
  }
}

TEST(FileDigest, PauseAfterEachBlock) {
  EXPECT_EQ(digestPauseMs(1), 10u);
  EXPECT_EQ(digestPauseMs(0), 4u);
  EXPECT_EQ(digestPauseMs(-5), 0u);
}

}  // namespace
}  // namespace brevlin
