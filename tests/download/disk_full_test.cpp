// Downloads onto a disk that fills up while they run: a small tmpfs of the
// test's own, mounted over a scratch folder (root only; skipped otherwise,
// and on Windows). Every free-space check at the start passes, as the
// temporary files are sparse; the writes later fail for lack of room. The
// download must pause with its no-room status and the cause in its detail,
// never retry for ever, and never finish with other bytes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/config_store.h"
#include "core/text.h"
#include "download/download_network.h"
#include "download/range_server.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "support/test_support.h"

namespace brevlin {
namespace {

using test::RangeServer;
using test::ScratchDir;

// A tmpfs of `bytes` over a folder in a scratch folder; unmounted at the end.
class SmallVolume {
 public:
  explicit SmallVolume(uint64_t bytes) {
    path_ = scratch_.file(u"volume");
    platform::createFolder(path_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = geteuid() == 0 && ::mount("tmpfs", toUtf8(path_).c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallVolume() {
    if (mounted_) ::umount2(toUtf8(path_).c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::u16string folder() const { return platform::withTrailingSeparator(path_); }

  // Another program's file that takes every byte the volume has left.
  void fill() {
    platform::File filler;
    ASSERT_TRUE(filler.open(path_ + u"/filler", platform::Access::Write, platform::ShareRead,
                            platform::Disposition::CreateAlways));
    const std::string block(65536, 'f');
    while (filler.write(block.data(), block.size())) {
    }
    EXPECT_TRUE(platform::failedForLackOfRoom());
  }

 private:
  ScratchDir scratch_;
  std::u16string path_;
  bool mounted_ = false;
};

constexpr uint64_t kMiB = 1048576;

struct Scene {
  const char* what;
  uint64_t volume;
  size_t downloads;
  bool fillMidway;  // another writer takes the rest of the room once bytes flow
};

class DiskFull : public ::testing::TestWithParam<Scene> {};

TEST_P(DiskFull, ADownloadThatMeetsAFullDiskPausesWithItsCause) {
  const Scene& run = GetParam();
  SmallVolume volume(run.volume);
  if (!volume.mounted()) GTEST_SKIP() << "mounting a small volume needs root";
  const std::string source = test::patternBytes(4 * kMiB + 7, 21);
  RangeServer server(source);
  ASSERT_TRUE(server.start());
  ConfigStore config;
  config.setInt(u"download", 3);
  config.setInt(u"attempts", 3);
  config.setInt(u"timeout", 1);
  DownloadNetwork network(config);
  for (size_t i = 0; i < run.downloads; ++i) {
    DownloadRequest request;
    // Slow enough that the downloads are under way together when the disk fills.
    request.link = server.url("/x/rate=400000/f/file" + std::to_string(i) + ".bin");
    request.dir = volume.folder();
    ASSERT_TRUE(network.addDownload(request));
  }
  std::vector<DownloadItem*> items;
  for (auto& item : network.items()) items.push_back(item.get());

  bool filled = !run.fillMidway;
  std::vector<bool> sawNoRoom(items.size(), false), sawRetry(items.size(), false);
  auto settled = [&] {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]->record.paused != 1 && items[i]->state() != kStateReady) return false;
    return true;
  };
  for (uint32_t waited = 0; waited < 60000 && !settled(); waited += 20) {
    network.tick();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i]->state() == kStateNoRoom) sawNoRoom[i] = true;
      if (items[i]->state() == kStateTransferFailed) sawRetry[i] = true;
    }
    if (!filled && server.bodyBytes() > kMiB) {
      volume.fill();
      filled = true;
    }
    platform::sleepMs(20);
  }
  size_t paused = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("download " + std::to_string(i));
    const DownloadItem& item = *items[i];
    const std::u16string file = item.record.shared(&DownloadRecord::file);
    if (item.state() == kStateReady) {
      EXPECT_TRUE(test::readBytes(file) == source);
      continue;
    }
    ++paused;
    EXPECT_TRUE(sawNoRoom[i]) << "state " << item.state();
    EXPECT_FALSE(sawRetry[i]);
    EXPECT_EQ(1, item.record.paused);
    EXPECT_NE(std::u16string::npos, downloadRow(item).detail.find(u"disk is full"))
        << toUtf8(downloadRow(item).detail);
    EXPECT_FALSE(platform::fileExists(file));
  }
  EXPECT_GE(paused, 1u);
}

INSTANTIATE_TEST_SUITE_P(Runs, DiskFull,
                         ::testing::Values(Scene{"FilledByAnotherWriter", 6 * kMiB, 1, true},
                                           Scene{"TwoDownloadsThatEachFitAlone", 6 * kMiB, 2, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace brevlin
#endif
