// The portable half of the files: ownership of the handle and the
// whole-file helpers built on File. The system calls are in posix/file.cpp and
// win32/file.cpp.
#include "platform/file.h"

namespace brevlin::platform {

File::~File() { close(); }

File::File(File&& other) noexcept : handle_(other.handle_), hints_(other.hints_) {
  other.handle_ = kNoFile;
  other.hints_ = HintNone;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    hints_ = other.hints_;
    other.handle_ = kNoFile;
    other.hints_ = HintNone;
  }
  return *this;
}

bool readWholeFile(const std::u16string& path, std::string& out, uint64_t maxBytes) {
  out.clear();
  File f;
  if (!f.open(path, Access::Read, ShareRead, Disposition::OpenExisting)) return false;
  uint64_t n = 0;
  if (!f.size(n) || n > maxBytes || n > out.max_size()) return false;
  out.resize(static_cast<size_t>(n));
  const int64_t r = n ? f.read(out.data(), out.size()) : 0;
  if (r < 0 || static_cast<uint64_t>(r) != n) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace brevlin::platform
