// The update package reader on hostile bytes: the input is read once as a
// package (header, unscrambling, digest, signature) and once as the archive
// inside a package whose digest fits, which the unzip code then lists and
// reads entry by entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "update_public_key.h"
#include "updater/package.h"
#include "updater/zip_reader.h"

namespace {

using namespace brevlin::updater;

class MemoryFile : public UpdateFile {
 public:
  explicit MemoryFile(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  bool size(uint64_t& out) override {
    out = bytes_.size();
    return true;
  }
  int64_t read(void* buffer, size_t n) override {
    const size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<int64_t>(k);
  }
  bool write(const void* buffer, size_t n) override {
    bytes_.append(static_cast<const char*>(buffer), n);
    return true;
  }
  bool seek(uint64_t position) override {
    if (position > bytes_.size()) return false;
    pos_ = static_cast<size_t>(position);
    return true;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    MemoryFile package(input);
    MemoryFile archive;
    const auto r = unscramblePackage(package, archive, kUpdateKeyX, kUpdateKeyY);
    if (r.error == UpdateError::None) (void)headerMatches(r.header, r.digest, 0xA5);
  }
  {
    MemoryFile package(scramblePackage(input, 0xA5));
    MemoryFile archive;
    const auto r = unscramblePackage(package, archive, kUpdateKeyX, kUpdateKeyY);
    if (r.error != UpdateError::None || !headerMatches(r.header, r.digest, 0xA5)) __builtin_trap();
    ZipReader zip;
    if (!zip.open(archive)) return 0;
    std::vector<std::string> names;
    if (zip.listEntries(names) != UpdateError::None) return 0;
    for (const auto& name : names) {
      if (!safeEntryName(name)) __builtin_trap();
      std::string content;
      zip.readEntry(name, content, 1 << 20);
    }
  }
  return 0;
}
