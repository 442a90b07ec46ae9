#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace brevlin::test {

std::u16string sourceDir() {
  if (const char* env = std::getenv("BREVLIN_SOURCE_DIR"); env && *env) return fromUtf8(env);
  return fromUtf8(BREVLIN_SOURCE_DIR);
}

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  std::u16string tmp;
  platform::tempFolder(tmp);
  path_ = tmp + u"brevlin-test-" + fromUtf8(std::to_string(platform::processId())) + u"-" +
          fromUtf8(std::to_string(counter++)) + u"-" + fromUtf8(std::to_string(platform::tickCount()));
  platform::removeTree(path_);
  EXPECT_TRUE(platform::createFolderTree(path_));
}

ScratchDir::~ScratchDir() { platform::removeTree(path_); }

std::u16string ScratchDir::file(const std::u16string& name) const {
  return path_ + platform::kPathSeparator + name;
}

std::string readBytes(const std::u16string& path) {
  std::string out;
  EXPECT_TRUE(platform::readWholeFile(path, out, 1ull << 32)) << toUtf8(path);
  return out;
}

void writeBytes(const std::u16string& path, const std::string& bytes) {
  platform::File f;
  ASSERT_TRUE(f.open(path, platform::Access::Write, platform::ShareNone, platform::Disposition::CreateAlways))
      << toUtf8(path);
  ASSERT_TRUE(f.write(bytes.data(), bytes.size()));
}

void setEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

bool waitForFile(const std::u16string& path) {
  for (int i = 0; i < 100; ++i) {
    uint64_t n = 0;
    if (platform::fileSize(path, n) && n > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string patternBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace brevlin::test
