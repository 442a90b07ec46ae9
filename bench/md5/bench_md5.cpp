// Hashes one 1 GiB file with our MD5 and with the system's md5sum in the same
// run and prints both speeds and their ratio. The file is made in a fresh
// temporary folder and removed afterwards. Exit code 1 when the digests
// differ or ours is slower than 0.95 of md5sum.
//
//   bench_md5 [size in MiB, default 1024] [rounds, default 3]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/md5.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/folders.h"

using namespace brevlin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kBlock = 1 << 20;

bool makeFile(const std::u16string& path, uint64_t bytes) {
  platform::File f;
  if (!f.open(path, platform::Access::Write, platform::ShareNone, platform::Disposition::CreateAlways))
    return false;
  std::vector<char> block(kBlock);
  uint32_t x = 0x12345678u;  // cheap varied content
  for (uint64_t done = 0; done < bytes; done += kBlock) {
    for (size_t i = 0; i < kBlock; i += 4) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      block[i] = char(x);
      block[i + 1] = char(x >> 8);
      block[i + 2] = char(x >> 16);
      block[i + 3] = char(x >> 24);
    }
    if (!f.write(block.data(), kBlock)) return false;
  }
  return true;
}

bool ourDigest(const std::u16string& path, std::string& hex) {
  platform::File f;
  if (!f.open(path, platform::Access::Read, platform::ShareRead, platform::Disposition::OpenExisting,
              platform::HintSequential))
    return false;
  std::vector<char> buffer(kBlock);
  Md5 md5;
  for (;;) {
    const int64_t got = f.read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    md5.add(buffer.data(), size_t(got));
  }
  hex = md5.finishHex();
  return true;
}

bool md5sumDigest(const std::string& path, std::string& hex) {
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  if (!read || status != 0) return false;
  hex.assign(line, 32);
  return true;
}

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::u16string temp;
  platform::tempFolder(temp);
  std::string folderTemplate = toUtf8(temp) + "brevlin-bench-XXXXXX";
  if (!mkdtemp(folderTemplate.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::u16string folder = fromUtf8(folderTemplate);
  const std::u16string file = folder + u"/data.bin";
  const uint64_t bytes = mib << 20;

  int rc = 0;
  if (!makeFile(file, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", toUtf8(file).c_str());
    rc = 2;
  }
  // Best of several rounds each, alternating, with the file in the page
  // cache for both (it was just written and is read once before timing).
  double ours = 1e30, theirs = 1e30;
  std::string ourHex, theirHex;
  if (rc == 0) md5sumDigest(toUtf8(file), theirHex);
  for (int r = 0; rc == 0 && r < rounds; ++r) {
    auto t0 = Clock::now();
    if (!md5sumDigest(toUtf8(file), theirHex)) rc = 2;
    theirs = std::min(theirs, seconds(t0));
    t0 = Clock::now();
    if (!ourDigest(file, ourHex)) rc = 2;
    ours = std::min(ours, seconds(t0));
  }
  platform::removeTree(folder);
  if (rc != 0) return rc;

  const double mb = double(bytes) / 1e6;
  const double ratio = theirs / ours;  // speed ratio: ours / md5sum
  std::printf("file     %llu MiB, best of %d rounds\n", (unsigned long long)mib, rounds);
  std::printf("brevlin  %8.1f MB/s  %s\n", mb / ours, ourHex.c_str());
  std::printf("md5sum   %8.1f MB/s  %s\n", mb / theirs, theirHex.c_str());
  std::printf("ratio    %8.3f (brevlin / md5sum)\n", ratio);
  if (ourHex != theirHex) {
    std::printf("digests differ\n");
    return 1;
  }
  return ratio >= 0.95 ? 0 : 1;
}
