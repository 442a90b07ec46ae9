#include "platform/file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/text.h"
#include "platform/clock.h"
#include "support/test_support.h"

namespace brevlin::platform {
namespace {

using test::readBytes;
using test::ScratchDir;
using test::writeBytes;

using test::patternBytes;

struct OpenCase {
  const char* label;
  Disposition disposition;
  bool existsBefore;
  bool opens;
  const char* contentAfter;  // null: the file does not exist afterwards
};

TEST(File, DispositionsCreateTruncateOrKeep) {
  const OpenCase cases[] = {
      {"open existing, missing", Disposition::OpenExisting, false, false, nullptr},
      {"open existing, present", Disposition::OpenExisting, true, true, "old"},
      {"create always, missing", Disposition::CreateAlways, false, true, ""},
      {"create always, present", Disposition::CreateAlways, true, true, ""},
      {"open always, missing", Disposition::OpenAlways, false, true, ""},
      {"open always, present", Disposition::OpenAlways, true, true, "old"},
      {"create new, missing", Disposition::CreateNew, false, true, ""},
      {"create new, present", Disposition::CreateNew, true, false, "old"},
  };
  for (const Access access : {Access::Read, Access::ReadWrite}) {
    for (const OpenCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (access == Access::Read ? " (read)" : " (read/write)"));
      ScratchDir dir;
      const std::u16string path = dir.file(u"f.bin");
      if (c.existsBefore) writeBytes(path, "old");
      {
        File f;
        EXPECT_EQ(f.open(path, access, ShareRead, c.disposition), c.opens);
        EXPECT_EQ(f.isOpen(), c.opens);
      }
      EXPECT_EQ(fileExists(path), c.contentAfter != nullptr);
      if (c.contentAfter) {
        EXPECT_EQ(readBytes(path), c.contentAfter);
      }
    }
  }
}

TEST(File, ExistenceTestAndFoldersAreNotFiles) {
  ScratchDir dir;
  const std::u16string path = dir.file(u"present.txt");
  writeBytes(path, "x");
  File f;
  EXPECT_TRUE(f.open(path, Access::None, ShareRead | ShareWrite, Disposition::OpenExisting));
  f.close();
  EXPECT_FALSE(f.isOpen());
  EXPECT_FALSE(f.open(dir.file(u"absent.txt"), Access::None, ShareRead, Disposition::OpenExisting));
  EXPECT_FALSE(f.open(dir.path(), Access::Read, ShareRead, Disposition::OpenExisting));
  EXPECT_FALSE(fileExists(dir.path()));
  EXPECT_TRUE(folderExists(dir.path()));
  EXPECT_FALSE(folderExists(path));
  uint64_t n = 0;
  EXPECT_FALSE(fileSize(dir.path(), n));
}

TEST(File, SequentialWriteReadAndSeek) {
  ScratchDir dir;
  const std::u16string path = dir.file(u"seq.bin");
  const std::string data = patternBytes(100000);
  File f;
  ASSERT_TRUE(f.open(path, Access::ReadWrite, ShareNone, Disposition::CreateAlways));
  ASSERT_TRUE(f.write(data.data(), data.size()));
  uint64_t size = 0;
  ASSERT_TRUE(f.size(size));
  EXPECT_EQ(size, data.size());
  ASSERT_TRUE(f.seek(99990));
  char tail[64];
  EXPECT_EQ(f.read(tail, sizeof tail), 10);
  EXPECT_EQ(std::string(tail, 10), data.substr(99990));
  EXPECT_EQ(f.read(tail, sizeof tail), 0);  // at the end
  ASSERT_TRUE(f.seek(5));
  ASSERT_TRUE(f.write("HELLO", 5));
  f.close();
  std::string expected = data;
  expected.replace(5, 5, "HELLO");
  EXPECT_EQ(readBytes(path), expected);
}

// The temporary download file: given its size up front, written at positions
// beyond 4 GiB, then cut back. Catches offsets truncated to 32 bits.
TEST(File, PositionalIoBeyondFourGiB) {
  ScratchDir dir;
  const std::u16string path = dir.file(u"big.bvtmp");
  const uint64_t big = (5ull << 30) + 123;
  File f;
  ASSERT_TRUE(f.open(path, Access::ReadWrite, ShareNone, Disposition::OpenAlways));
  ASSERT_TRUE(f.resize(big));
  uint64_t size = 0;
  ASSERT_TRUE(f.size(size));
  EXPECT_EQ(size, big);
  const uint64_t high = (4ull << 30) + 10;
  ASSERT_TRUE(f.writeAt(high, "XYZ", 3));
  ASSERT_TRUE(f.writeAt(10, "abc", 3));
  char buf[3];
  ASSERT_EQ(f.readAt(high, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "XYZ");
  ASSERT_EQ(f.readAt(10, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");    // not overwritten by the high write
  ASSERT_EQ(f.readAt(big - 2, buf, 3), 2);  // short at the end
  EXPECT_EQ(std::string(buf, 2), std::string(2, '\0'));
  EXPECT_EQ(f.readAt(big + 100, buf, 3), 0);

  ASSERT_TRUE(f.resize(300));
  ASSERT_TRUE(f.size(size));
  EXPECT_EQ(size, 300u);
  ASSERT_TRUE(f.flush());
  f.close();
  const std::string content = readBytes(path);
  ASSERT_EQ(content.size(), 300u);
  EXPECT_EQ(content.substr(10, 3), "abc");
}

// Several segment writers on one handle, each at its own positions.
TEST(File, ConcurrentWritesAtPositions) {
  ScratchDir dir;
  const std::u16string path = dir.file(u"segments.bin");
  constexpr size_t kBlock = 4099;  // deliberately not a power of two
  constexpr int kThreads = 4;
  constexpr int kBlocksPerThread = 40;
  const std::string data = patternBytes(kBlock * kThreads * kBlocksPerThread, 3);
  File f;
  ASSERT_TRUE(f.open(path, Access::ReadWrite, ShareNone, Disposition::CreateAlways));
  ASSERT_TRUE(f.resize(data.size()));
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int b = 0; b < kBlocksPerThread; ++b) {
        const size_t offset = (static_cast<size_t>(b) * kThreads + t) * kBlock;
        if (!f.writeAt(offset, data.data() + offset, kBlock)) ++failures[t];
        char check[16];
        if (f.readAt(offset, check, sizeof check) != 16 || std::string(check, 16) != data.substr(offset, 16))
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  f.close();
  EXPECT_TRUE(readBytes(path) == data);
}

// Reads for hashing bypass the cache; on Windows that needs aligned requests,
// which the handle arranges itself. Unaligned offsets, sizes and buffers must
// still give exactly the file's bytes.
TEST(File, NoCacheReadsReturnExactBytes) {
  ScratchDir dir;
  const std::u16string path = dir.file(u"hash.bin");
  const std::string data = patternBytes((2u << 20) + (1u << 19) + 777);
  writeBytes(path, data);
  File f;
  ASSERT_TRUE(f.open(path, Access::Read, ShareRead, Disposition::OpenExisting, HintNoCache | HintSequential));
  struct Case {
    uint64_t offset;
    size_t n;
  };
  const Case cases[] = {
      {0, 4096},
      {1, 10},
      {4095, 2},
      {12345, 262144},
      {3, 2u << 20},
      {0, 262144},
      {data.size() - 5, 100},
      {data.size(), 10},
      {data.size() + 4096, 4096},
  };
  std::vector<char> buffer((2u << 20) + 64);
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " n " + std::to_string(c.n));
    char* target = buffer.data() + 1;  // an unaligned buffer
    const int64_t got = f.readAt(c.offset, target, c.n);
    const size_t expected = c.offset >= data.size() ? 0 : std::min<size_t>(c.n, data.size() - c.offset);
    ASSERT_EQ(got, static_cast<int64_t>(expected));
    if (expected > 0) {
      EXPECT_TRUE(std::string(target, expected) == data.substr(c.offset, expected));
    }
  }
  // Sequential reads in odd pieces put the whole file back together.
  ASSERT_TRUE(f.seek(0));
  std::string whole;
  char piece[70001];
  for (;;) {
    const int64_t got = f.read(piece, sizeof piece);
    ASSERT_GE(got, 0);
    if (got == 0) break;
    whole.append(piece, static_cast<size_t>(got));
  }
  EXPECT_TRUE(whole == data);
}

TEST(File, RenameDeleteAndTimes) {
  ScratchDir dir;
  const std::u16string a = dir.file(u"a.bvtmp"), b = dir.file(u"b.zip");
  writeBytes(a, "new");
  writeBytes(b, "old");
  EXPECT_FALSE(renameFile(a, b, false));  // no replacing unless asked
  EXPECT_EQ(readBytes(a), "new");
  EXPECT_EQ(readBytes(b), "old");
  EXPECT_TRUE(renameFile(a, b, true));
  EXPECT_FALSE(fileExists(a));
  EXPECT_EQ(readBytes(b), "new");
  EXPECT_TRUE(renameFile(b, a, false));  // free target
  EXPECT_FALSE(renameFile(b, a, true));  // source gone

  uint64_t size = 0, written = 0;
  EXPECT_TRUE(fileSize(a, size));
  EXPECT_EQ(size, 3u);
  ASSERT_TRUE(lastWriteTime(a, written));
  const uint64_t now = nowFileTime();
  const uint64_t tenMinutes = 10ull * 60 * 10000000;
  EXPECT_LT(written, now + tenMinutes);
  EXPECT_GT(written + tenMinutes, now);

  EXPECT_TRUE(deleteFile(a));
  EXPECT_FALSE(fileExists(a));
  EXPECT_FALSE(deleteFile(a));
  EXPECT_FALSE(lastWriteTime(a, written));
}

TEST(File, ReadWholeFileHonoursLimit) {
  ScratchDir dir;
  const std::u16string path = dir.file(u"w.txt");
  writeBytes(path, "0123456789");
  std::string out;
  EXPECT_TRUE(readWholeFile(path, out, 10));
  EXPECT_EQ(out, "0123456789");
  EXPECT_FALSE(readWholeFile(path, out, 9));
  EXPECT_FALSE(readWholeFile(dir.file(u"none"), out, 100));
  writeBytes(path, "");
  EXPECT_TRUE(readWholeFile(path, out, 0));
  EXPECT_EQ(out, "");
}

#ifndef _WIN32
// Without links, no disposition opens through a symbolic link, and what it
// points to is never created, cut or written.
TEST(File, NoLinksNeverOpensThroughALink) {
  for (const Disposition d : {Disposition::OpenExisting, Disposition::OpenAlways, Disposition::CreateAlways,
                              Disposition::CreateNew}) {
    for (const bool targetExists : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(d)) + (targetExists ? " to a file" : " dangling"));
      ScratchDir dir;
      const std::u16string target = dir.file(u"target"), link = dir.file(u"link");
      if (targetExists) writeBytes(target, "kept");
      ASSERT_EQ(0, ::symlink("target", brevlin::toUtf8(link).c_str()));
      File f;
      EXPECT_FALSE(f.open(link, Access::ReadWrite, ShareNone, d, HintNoLinks));
      EXPECT_EQ(targetExists, fileExists(target));
      if (targetExists) {
        EXPECT_EQ("kept", readBytes(target));
      }
      EXPECT_TRUE(pathExists(link));
    }
  }
  ScratchDir dir;
  File f;
  EXPECT_TRUE(f.open(dir.file(u"plain"), Access::ReadWrite, ShareNone, Disposition::CreateNew, HintNoLinks));
  EXPECT_TRUE(pathExists(dir.file(u"plain")));
  EXPECT_FALSE(pathExists(dir.file(u"absent")));
}
#endif

TEST(File, FreeSpaceAndNameLengths) {
  ScratchDir dir;
  uint64_t free = 0;
  ASSERT_TRUE(freeSpace(dir.path(), free));
  EXPECT_GT(free, 0u);
  EXPECT_FALSE(freeSpace(dir.file(u"absent"), free));
  EXPECT_EQ(3u, nameLength(u"abc"));
#ifdef _WIN32
  EXPECT_EQ(3u, nameLength(u"\u00e9\U0001F600"));  // UTF-16 units
#else
  EXPECT_EQ(6u, nameLength(u"\u00e9\U0001F600"));  // UTF-8 bytes
#endif
}

TEST(File, MovedHandleKeepsTheFile) {
  ScratchDir dir;
  File a;
  ASSERT_TRUE(a.open(dir.file(u"m"), Access::Write, ShareNone, Disposition::CreateAlways));
  File b(std::move(a));
  EXPECT_FALSE(a.isOpen());
  ASSERT_TRUE(b.write("xy", 2));
  File c;
  c = std::move(b);
  ASSERT_TRUE(c.write("z", 1));
  c.close();
  EXPECT_EQ(readBytes(dir.file(u"m")), "xyz");
}

}  // namespace
}  // namespace brevlin::platform
