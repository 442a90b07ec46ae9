// The updater's file layer on POSIX systems (the native build runs the
// updater's logic in its tests and fuzz target).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <cstdio>

#include "updater/update_files.h"

namespace brevlin::updater {

namespace {

class PosixFile : public UpdateFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  bool size(uint64_t& out) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    out = static_cast<uint64_t>(st.st_size);
    return true;
  }
  int64_t read(void* buffer, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::read(fd_, static_cast<char*>(buffer) + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
  }
  bool write(const void* buffer, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, static_cast<const char*>(buffer) + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }
  bool seek(uint64_t position) override {
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
  }

 private:
  int fd_;
};

class PosixFiles : public UpdateFiles {
 public:
  OpenResult openRead(const std::string& path, std::unique_ptr<UpdateFile>& out) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? OpenResult::NotFound : OpenResult::Failed;
    out = std::make_unique<PosixFile>(fd);
    return OpenResult::Ok;
  }
  std::unique_ptr<UpdateFile> create(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }
  std::unique_ptr<UpdateFile> createPrivate(const std::string& path) override {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }
  bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  bool replace(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
};

}  // namespace

std::unique_ptr<UpdateFiles> systemFiles() { return std::make_unique<PosixFiles>(); }

}  // namespace brevlin::updater
