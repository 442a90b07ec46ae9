// Shared helpers for the tests: the source tree, a scratch folder per test
// that is removed afterwards, whole-file reads and writes, and the bytes the
// tests make their files of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brevlin::test {

// The environment variable BREVLIN_SOURCE_DIR wins over the built-in path, so
// the Windows test program run under Wine can be pointed at the tree with a
// drive path (Z:\...).
std::u16string sourceDir();

// A fresh empty folder under the temporary folder; removed with its content
// when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::u16string& path() const { return path_; }
  // path() + separator + name
  std::u16string file(const std::u16string& name) const;

 private:
  std::u16string path_;
};

// Reads and writes whole files as bytes; the tests fail loudly on errors.
std::string readBytes(const std::u16string& path);
void writeBytes(const std::u16string& path, const std::string& bytes);

// Sets an environment variable for this process (UTF-8 name and value).
void setEnv(const char* name, const char* value);

// Waits up to five seconds for a file that another program writes to
// appear with some content (a started program leaving its mark).
bool waitForFile(const std::u16string& path);

// Bytes that differ at every offset and between seeds (a linear
// congruential sequence), so that a block read from or written to the wrong
// place shows.
std::string patternBytes(size_t n, uint32_t seed = 7);

}  // namespace brevlin::test
