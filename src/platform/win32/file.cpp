// Files and folders on Windows.
#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/wide.h"

namespace brevlin::platform {

using win32::fromWide;
using win32::wide;

namespace {

// Set in hints_ when the handle was opened without system buffering; every
// read then has to use sector-aligned offsets, sizes and buffers.
constexpr unsigned kUnbuffered = 0x80000000u;
constexpr uint64_t kAlign = 4096;          // covers every sector size in use
constexpr DWORD kMaxChunk = 1u << 30;      // per ReadFile/WriteFile call
constexpr size_t kBounceBytes = 1u << 20;  // staging buffer for unaligned reads

HANDLE h(NativeFile f) { return static_cast<HANDLE>(f); }

uint64_t fromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// Reads at an offset until n bytes, the end of the file or an error.
int64_t rawReadAt(HANDLE file, uint64_t offset, void* buffer, size_t n) {
  size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, kMaxChunk));
    OVERLAPPED ov = at(offset + done);
    DWORD got = 0;
    if (!ReadFile(file, static_cast<char*>(buffer) + done, want, &got, &ov)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    done += got;
    if (got < want) break;  // end of file
  }
  return static_cast<int64_t>(done);
}

// Reads through a page-aligned staging buffer when the caller's request does
// not meet the alignment that unbuffered handles demand.
int64_t unbufferedReadAt(HANDLE file, uint64_t offset, void* buffer, size_t n) {
  if (offset % kAlign == 0 && n % kAlign == 0 && reinterpret_cast<uintptr_t>(buffer) % kAlign == 0)
    return rawReadAt(file, offset, buffer, n);
  void* bounce = VirtualAlloc(nullptr, kBounceBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!bounce) return -1;
  size_t done = 0;
  int64_t result = 0;
  while (done < n) {
    const uint64_t pos = offset + done;
    const uint64_t start = pos - pos % kAlign;
    const size_t skip = static_cast<size_t>(pos - start);
    const size_t wanted = std::min(n - done, kBounceBytes - skip);
    size_t span = skip + wanted;
    span = static_cast<size_t>((span + kAlign - 1) / kAlign * kAlign);
    const int64_t got = rawReadAt(file, start, bounce, span);
    if (got < 0) {
      result = -1;
      break;
    }
    if (static_cast<size_t>(got) <= skip) break;
    const size_t useful = std::min(wanted, static_cast<size_t>(got) - skip);
    std::memcpy(static_cast<char*>(buffer) + done, static_cast<char*>(bounce) + skip, useful);
    done += useful;
    if (useful < wanted) break;  // end of file
  }
  VirtualFree(bounce, 0, MEM_RELEASE);
  return result < 0 ? -1 : static_cast<int64_t>(done);
}

bool currentPosition(HANDLE file, uint64_t& out) {
  LARGE_INTEGER zero, pos;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(file, zero, &pos, FILE_CURRENT)) return false;
  out = static_cast<uint64_t>(pos.QuadPart);
  return true;
}

bool setPosition(HANDLE file, uint64_t offset) {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, pos, nullptr, FILE_BEGIN) != 0;
}

// The path as the file functions take it at any length. Shorter paths go as
// they are; from the length where creating a folder begins to fail, a full
// path goes with the "\\?\" prefix. That prefix turns off the system's own
// reading of the path, so it is made whole ("." and "..", "/") first.
constexpr size_t kPlainPathMost = MAX_PATH - 12;

std::u16string apiPath(const std::u16string& path) {
  if (path.size() < kPlainPathMost || path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\"))
    return path;
  DWORD n = GetFullPathNameW(wide(path), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  const std::u16string whole = fromWide(full.data(), n);
  if (whole.size() >= 3 && whole[1] == u':') return u"\\\\?\\" + whole;
  if (whole.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + whole.substr(2);
  return path;
}

bool attributes(const std::u16string& path, WIN32_FILE_ATTRIBUTE_DATA& out) {
  return !path.empty() && GetFileAttributesExW(wide(apiPath(path)), GetFileExInfoStandard, &out);
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool File::open(const std::u16string& path, Access access, unsigned share, Disposition disposition,
                unsigned hints) {
  close();
  if (path.empty()) return false;
  DWORD rights = 0;
  if (access == Access::Read || access == Access::ReadWrite) rights |= GENERIC_READ;
  if (access == Access::Write || access == Access::ReadWrite) rights |= GENERIC_WRITE;
  DWORD shareMode = 0;
  if (share & ShareRead) shareMode |= FILE_SHARE_READ;
  if (share & ShareWrite) shareMode |= FILE_SHARE_WRITE;
  if (share & ShareDelete) shareMode |= FILE_SHARE_DELETE;
  const bool noLinks = (hints & HintNoLinks) != 0;
  DWORD how = OPEN_EXISTING;
  switch (disposition) {
    case Disposition::OpenExisting: how = OPEN_EXISTING; break;
    // Without links, the name is checked before anything is cut: the file
    // is opened as it is and emptied once it is known to be no link.
    case Disposition::CreateAlways: how = noLinks ? OPEN_ALWAYS : CREATE_ALWAYS; break;
    case Disposition::OpenAlways: how = OPEN_ALWAYS; break;
    case Disposition::CreateNew: how = CREATE_NEW; break;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  // The reparse point itself is opened, never what it points to.
  if (noLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  if (hints & (HintSequential | HintNoCache)) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  // Unbuffered handles keep hashed files out of the cache. Only read-only
  // handles get it: writes would have to be sector-aligned as well.
  const bool unbuffered = (hints & HintNoCache) && access == Access::Read;
  if (unbuffered) flags |= FILE_FLAG_NO_BUFFERING;
  HANDLE file = CreateFileW(wide(apiPath(path)), rights, shareMode, nullptr, how, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (noLinks) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(file);
      SetLastError(ERROR_CANT_ACCESS_FILE);
      return false;
    }
  }
  handle_ = file;
  hints_ = hints | (unbuffered ? kUnbuffered : 0u);
  if (noLinks && disposition == Disposition::CreateAlways && !resize(0)) {
    close();
    return false;
  }
  return true;
}

void File::close() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(h(handle_));
  handle_ = INVALID_HANDLE_VALUE;
  hints_ = HintNone;
}

bool File::isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

int64_t File::read(void* buffer, size_t n) {
  if (!isOpen()) return -1;
  if (hints_ & kUnbuffered) {
    uint64_t pos = 0;
    if (!currentPosition(h(handle_), pos)) return -1;
    const int64_t got = unbufferedReadAt(h(handle_), pos, buffer, n);
    if (got < 0 || !setPosition(h(handle_), pos + static_cast<uint64_t>(got))) return -1;
    return got;
  }
  size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, kMaxChunk));
    DWORD got = 0;
    if (!ReadFile(h(handle_), static_cast<char*>(buffer) + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool File::write(const void* buffer, size_t n) {
  if (!isOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, kMaxChunk));
    DWORD put = 0;
    if (!WriteFile(h(handle_), static_cast<const char*>(buffer) + done, want, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += put;
  }
  return true;
}

int64_t File::readAt(uint64_t offset, void* buffer, size_t n) {
  if (!isOpen()) return -1;
  if (hints_ & kUnbuffered) return unbufferedReadAt(h(handle_), offset, buffer, n);
  return rawReadAt(h(handle_), offset, buffer, n);
}

bool File::writeAt(uint64_t offset, const void* buffer, size_t n) {
  if (!isOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, kMaxChunk));
    OVERLAPPED ov = at(offset + done);
    DWORD put = 0;
    if (!WriteFile(h(handle_), static_cast<const char*>(buffer) + done, want, &put, &ov)) return false;
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += put;
  }
  return true;
}

bool File::seek(uint64_t offset) { return isOpen() && setPosition(h(handle_), offset); }

bool File::size(uint64_t& out) const {
  LARGE_INTEGER n;
  if (!isOpen() || !GetFileSizeEx(h(handle_), &n)) return false;
  out = static_cast<uint64_t>(n.QuadPart);
  return true;
}

bool File::resize(uint64_t n) {
  if (!isOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(n);
  if (SetFileInformationByHandle(h(handle_), FileEndOfFileInfo, &info, sizeof info)) return true;
  // Older systems: move the pointer there, cut, and put the pointer back.
  uint64_t pos = 0;
  if (!currentPosition(h(handle_), pos) || !setPosition(h(handle_), n)) return false;
  const bool ok = SetEndOfFile(h(handle_)) != 0;
  const DWORD error = GetLastError();
  setPosition(h(handle_), pos);
  SetLastError(error);
  return ok;
}

void File::prefetch(uint64_t, size_t) {}

bool failedForLackOfRoom() {
  // ERROR_DISK_QUOTA_EXCEEDED, which not every header set names.
  constexpr DWORD kDiskQuotaExceeded = 1295;
  const DWORD e = GetLastError();
  return e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL || e == kDiskQuotaExceeded;
}

bool File::flush() { return isOpen() && FlushFileBuffers(h(handle_)); }

bool fileExists(const std::u16string& path) {
  if (path.empty()) return false;
  const DWORD a = GetFileAttributesW(wide(apiPath(path)));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool pathExists(const std::u16string& path) {
  // The attributes of a reparse point are its own, whatever it points to.
  return !path.empty() && GetFileAttributesW(wide(apiPath(path))) != INVALID_FILE_ATTRIBUTES;
}

bool folderExists(const std::u16string& path) {
  if (path.empty()) return false;
  const DWORD a = GetFileAttributesW(wide(apiPath(path)));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileSize(const std::u16string& path, uint64_t& out) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!attributes(path, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  out = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  return true;
}

bool lastWriteTime(const std::u16string& path, uint64_t& out) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!attributes(path, d)) return false;
  out = fromFileTime(d.ftLastWriteTime);
  return true;
}

bool deleteFile(const std::u16string& path) { return !path.empty() && DeleteFileW(wide(apiPath(path))); }

bool renameFile(const std::u16string& from, const std::u16string& to, bool replaceExisting) {
  if (from.empty() || to.empty()) return false;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0u);
  return MoveFileExW(wide(apiPath(from)), wide(apiPath(to)), flags) != 0;
}

bool createFolder(const std::u16string& path) {
  return !path.empty() && CreateDirectoryW(wide(apiPath(path)), nullptr);
}

bool createFolderTree(const std::u16string& path) {
  if (path.empty()) return false;
  std::u16string p = path;
  while (p.size() > 1 && isSeparator(p.back()) && !(p.size() == 3 && p[1] == u':')) p.pop_back();
  // Levels that cannot be created: the drive ("C:\") or the share ("\\srv\share\").
  size_t first = 0;
  if (p.size() >= 2 && p[1] == u':') {
    first = 3;
  } else if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1])) {
    size_t server = p.find_first_of(u"\\/", 2);
    size_t share = server == std::u16string::npos ? server : p.find_first_of(u"\\/", server + 1);
    first = share == std::u16string::npos ? p.size() : share + 1;
  } else if (!p.empty() && isSeparator(p[0])) {
    first = 1;
  }
  for (size_t i = first; i <= p.size(); ++i) {
    if (i < p.size() && !isSeparator(p[i])) continue;
    if (i == 0 || isSeparator(p[i - 1])) continue;
    const std::u16string part = p.substr(0, i);
    if (!CreateDirectoryW(wide(apiPath(part)), nullptr)) {
      const DWORD e = GetLastError();
      if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return false;
    }
  }
  return folderExists(p);
}

bool createPrivateFolderTree(const std::u16string& path) { return createFolderTree(path); }

bool restrictToOwner(const std::u16string& path) { return !path.empty(); }

bool removeFolder(const std::u16string& path) {
  return !path.empty() && RemoveDirectoryW(wide(apiPath(path)));
}

bool freeSpace(const std::u16string& folder, uint64_t& out) {
  ULARGE_INTEGER available;
  if (folder.empty() || !GetDiskFreeSpaceExW(wide(apiPath(folder)), &available, nullptr, nullptr))
    return false;
  out = available.QuadPart;
  return true;
}

size_t nameLength(const std::u16string& name) { return name.size(); }

bool currentFolder(std::u16string& out) {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return false;
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) return false;
  out = fromWide(buf.data(), n);
  // A drive root keeps its backslash: "C:" alone would mean something else.
  if (out.size() > 3 && isSeparator(out.back())) out.pop_back();
  return true;
}

bool setCurrentFolder(const std::u16string& path) {
  return !path.empty() && SetCurrentDirectoryW(wide(path));
}

bool listFolder(const std::u16string& path, std::vector<FolderEntry>& out) {
  out.clear();
  if (path.empty()) return false;
  std::u16string pattern = path;
  if (!isSeparator(pattern.back())) pattern.push_back(u'\\');
  pattern.push_back(u'*');
  WIN32_FIND_DATAW d;
  HANDLE find = FindFirstFileW(wide(apiPath(pattern)), &d);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root has no "." entry: that is an empty listing.
    return GetLastError() == ERROR_FILE_NOT_FOUND && folderExists(path);
  }
  do {
    const std::u16string name = fromWide(d.cFileName);
    if (name == u"." || name == u"..") continue;
    FolderEntry e;
    e.name = name;
    e.isFolder = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.size = e.isFolder ? 0 : (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    e.lastWrite = fromFileTime(d.ftLastWriteTime);
    e.hidden = (d.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    e.system = (d.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    e.reparse = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    out.push_back(std::move(e));
  } while (FindNextFileW(find, &d));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return complete;
}

namespace {

bool removeTreeAt(const std::u16string& p) {
  const DWORD a = GetFileAttributesW(wide(apiPath(p)));
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide(apiPath(p)), a & ~FILE_ATTRIBUTE_READONLY);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(wide(apiPath(p))) != 0;
  // A linked folder is removed as a link; what it points to stays.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(wide(apiPath(p))) != 0;
  bool ok = true;
  std::vector<FolderEntry> entries;
  if (listFolder(p, entries)) {
    for (const FolderEntry& e : entries) ok = removeTreeAt(p + u"\\" + e.name) && ok;
  } else {
    ok = false;
  }
  return RemoveDirectoryW(wide(apiPath(p))) != 0 && ok;
}

}  // namespace

bool removeTree(const std::u16string& path) {
  if (path.empty()) return false;
  std::u16string p = path;
  while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
  const bool drive = (p.size() == 2 || p.size() == 3) && p[1] == u':';
  if (drive || (p.size() == 1 && isSeparator(p[0]))) return false;  // never a whole drive
  return removeTreeAt(p);
}

}  // namespace brevlin::platform
