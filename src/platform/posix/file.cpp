// Files and folders on POSIX: paths go to the system as UTF-8.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>

#include "platform/codepage.h"

namespace brevlin::platform {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDelta = 11644473600ull;

std::string nativePath(const std::u16string& path) { return toAnsi(path); }

uint64_t toFileTime(const struct timespec& ts) {
  const int64_t seconds = static_cast<int64_t>(ts.tv_sec) + static_cast<int64_t>(kEpochDelta);
  if (seconds < 0) return 0;
  return static_cast<uint64_t>(seconds) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

bool fitsOffset(uint64_t offset, size_t n) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  return offset <= kMax && n <= kMax - offset;
}

// Drops the pages of a range that was read for hashing from the cache.
void dropCached(int fd, uint64_t offset, uint64_t n) {
#ifdef POSIX_FADV_DONTNEED
  posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
#else
  (void)fd, (void)offset, (void)n;
#endif
}

int openFlags(Access access) {
  switch (access) {
    case Access::Read: return O_RDONLY;
    case Access::Write: return O_WRONLY;
    case Access::ReadWrite: return O_RDWR;
    case Access::None: break;
  }
  return O_RDONLY;
}

}  // namespace

bool File::open(const std::u16string& path, Access access, unsigned /*share*/, Disposition disposition,
                unsigned hints) {
  close();
  if (path.empty()) return false;
  const std::string p = nativePath(path);
  int flags = openFlags(access) | O_CLOEXEC;
  switch (disposition) {
    case Disposition::OpenExisting: break;
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  if (hints & HintNoLinks) flags |= O_NOFOLLOW;
#ifdef O_PATH
  // An existence test needs no read right, as on Windows.
  if (access == Access::None && disposition == Disposition::OpenExisting) flags = O_PATH | O_CLOEXEC;
#endif
  const mode_t mode = (hints & HintPrivate) ? 0600 : 0666;
  const bool writable = access == Access::Write || access == Access::ReadWrite;
  if ((flags & O_TRUNC) && !writable) {
    // Truncation needs write access; do it with a separate short-lived handle.
    int t;
    const int noFollow = (hints & HintNoLinks) ? O_NOFOLLOW : 0;
    do t = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | noFollow, mode);
    while (t < 0 && errno == EINTR);
    if (t < 0) return false;
    ::close(t);
    flags &= ~(O_TRUNC | O_CREAT);
  }
  int fd;
  do fd = ::open(p.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Folders are not files (the Windows side cannot open them either).
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  handle_ = fd;
  hints_ = hints;
#ifdef POSIX_FADV_SEQUENTIAL
  if (hints & (HintSequential | HintNoCache)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return true;
}

void File::close() {
  if (handle_ < 0) return;
  if (hints_ & HintNoCache) dropCached(handle_, 0, 0);
  ::close(handle_);
  handle_ = -1;
  hints_ = HintNone;
}

bool File::isOpen() const { return handle_ >= 0; }

int64_t File::read(void* buffer, size_t n) {
  if (handle_ < 0) return -1;
  if (n > static_cast<size_t>(SSIZE_MAX)) n = SSIZE_MAX;
  const off_t start = (hints_ & HintNoCache) ? lseek(handle_, 0, SEEK_CUR) : 0;
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(handle_, static_cast<char*>(buffer) + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  if ((hints_ & HintNoCache) && start >= 0 && done > 0)
    dropCached(handle_, static_cast<uint64_t>(start), done);
  return static_cast<int64_t>(done);
}

bool File::write(const void* buffer, size_t n) {
  errno = EBADF;
  if (handle_ < 0) return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::write(handle_, static_cast<const char*>(buffer) + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

int64_t File::readAt(uint64_t offset, void* buffer, size_t n) {
  if (handle_ < 0) return -1;
  if (n > static_cast<size_t>(SSIZE_MAX)) n = SSIZE_MAX;
  if (!fitsOffset(offset, n)) return -1;
  size_t done = 0;
  while (done < n) {
    const ssize_t r =
        ::pread(handle_, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  if ((hints_ & HintNoCache) && done > 0) dropCached(handle_, offset, done);
  return static_cast<int64_t>(done);
}

bool File::writeAt(uint64_t offset, const void* buffer, size_t n) {
  errno = EBADF;
  if (handle_ < 0) return false;
  errno = EFBIG;
  if (!fitsOffset(offset, n)) return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(handle_, static_cast<const char*>(buffer) + done, n - done,
                               static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool File::seek(uint64_t offset) {
  if (handle_ < 0 || !fitsOffset(offset, 0)) return false;
  return lseek(handle_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool File::size(uint64_t& out) const {
  struct stat st;
  if (handle_ < 0 || fstat(handle_, &st) != 0) return false;
  out = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::resize(uint64_t n) {
  errno = EFBIG;
  if (handle_ < 0 || !fitsOffset(n, 0)) return false;
  int r;
  do r = ftruncate(handle_, static_cast<off_t>(n));
  while (r != 0 && errno == EINTR);
  return r == 0;
}

bool failedForLackOfRoom() {
#ifdef EDQUOT
  if (errno == EDQUOT) return true;
#endif
  return errno == ENOSPC;
}

void File::prefetch(uint64_t offset, size_t n) {
#ifdef POSIX_FADV_WILLNEED
  if (handle_ >= 0 && n > 0)
    posix_fadvise(handle_, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
#else
  (void)offset, (void)n;
#endif
}

bool File::flush() { return handle_ >= 0 && fsync(handle_) == 0; }

bool fileExists(const std::u16string& path) {
  struct stat st;
  return !path.empty() && stat(nativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool pathExists(const std::u16string& path) {
  struct stat st;
  return !path.empty() && lstat(nativePath(path).c_str(), &st) == 0;
}

bool folderExists(const std::u16string& path) {
  struct stat st;
  return !path.empty() && stat(nativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileSize(const std::u16string& path, uint64_t& out) {
  struct stat st;
  if (path.empty() || stat(nativePath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  out = static_cast<uint64_t>(st.st_size);
  return true;
}

bool lastWriteTime(const std::u16string& path, uint64_t& out) {
  struct stat st;
  if (path.empty() || stat(nativePath(path).c_str(), &st) != 0) return false;
  out = toFileTime(st.st_mtim);
  return true;
}

bool deleteFile(const std::u16string& path) { return !path.empty() && unlink(nativePath(path).c_str()) == 0; }

bool renameFile(const std::u16string& from, const std::u16string& to, bool replaceExisting) {
  if (from.empty() || to.empty()) return false;
  const std::string f = nativePath(from), t = nativePath(to);
  if (replaceExisting) return ::rename(f.c_str(), t.c_str()) == 0;
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // The file system cannot refuse for us: check, then rename.
  struct stat st;
  if (lstat(t.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(f.c_str(), t.c_str()) == 0;
}

bool createFolder(const std::u16string& path) {
  return !path.empty() && mkdir(nativePath(path).c_str(), 0777) == 0;
}

namespace {

bool makeFolderTree(const std::u16string& path, mode_t lastMode) {
  if (path.empty()) return false;
  std::string p = nativePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    const std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), i == p.size() ? lastMode : 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool createFolderTree(const std::u16string& path) { return makeFolderTree(path, 0777); }

bool createPrivateFolderTree(const std::u16string& path) { return makeFolderTree(path, 0700); }

bool restrictToOwner(const std::u16string& path) {
  if (path.empty()) return false;
  // Through a handle of the very file: a link put in its place between a
  // look and a change is never followed.
  int fd;
  do fd = ::open(nativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = fchmod(fd, st.st_mode & 07700) == 0;
  ::close(fd);
  return ok;
}

bool removeFolder(const std::u16string& path) {
  return !path.empty() && rmdir(nativePath(path).c_str()) == 0;
}

bool freeSpace(const std::u16string& folder, uint64_t& out) {
  struct statvfs st;
  if (folder.empty() || statvfs(nativePath(folder).c_str(), &st) != 0) return false;
  out = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return true;
}

size_t nameLength(const std::u16string& name) { return nativePath(name).size(); }

bool currentFolder(std::u16string& out) {
  std::string buf(512, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size())) break;
    if (errno != ERANGE || buf.size() > (1u << 20)) return false;
    buf.resize(buf.size() * 2);
  }
  buf.resize(buf.find('\0'));
  out = fromAnsi(buf);
  return true;
}

bool setCurrentFolder(const std::u16string& path) {
  return !path.empty() && chdir(nativePath(path).c_str()) == 0;
}

bool listFolder(const std::u16string& path, std::vector<FolderEntry>& out) {
  out.clear();
  if (path.empty()) return false;
  std::string base = nativePath(path);
  DIR* dir = opendir(base.c_str());
  if (!dir) return false;
  if (base.back() != '/') base.push_back('/');
  while (struct dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = base + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;  // vanished meanwhile
    FolderEntry entry;
    entry.name = fromAnsi(name);
    entry.hidden = name[0] == '.';
    if (S_ISLNK(st.st_mode)) {
      // Like a reparse point: it reports its target's kind, and is one.
      entry.reparse = true;
      struct stat target;
      if (stat(full.c_str(), &target) == 0) st = target;
    }
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.size = entry.isFolder ? 0 : static_cast<uint64_t>(st.st_size);
    entry.lastWrite = toFileTime(st.st_mtim);
    out.push_back(std::move(entry));
  }
  closedir(dir);
  return true;
}

namespace {

bool removeTreeNative(const std::string& p) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0;  // links are removed, not followed
  bool ok = true;
  if (DIR* dir = opendir(p.c_str())) {
    while (struct dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      ok = removeTreeNative(p + "/" + name) && ok;
    }
    closedir(dir);
  } else {
    ok = false;
  }
  return rmdir(p.c_str()) == 0 && ok;
}

}  // namespace

bool removeTree(const std::u16string& path) {
  if (path.empty()) return false;
  std::string p = nativePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return false;
  return removeTreeNative(p);
}

}  // namespace brevlin::platform
