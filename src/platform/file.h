// Files and folders. Paths are UTF-16 everywhere; the POSIX side converts
// them to UTF-8 at the system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brevlin::platform {

#ifdef _WIN32
using NativeFile = void*;  // HANDLE
inline const NativeFile kNoFile = reinterpret_cast<void*>(static_cast<intptr_t>(-1));  // INVALID_HANDLE_VALUE
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif

enum class Access : unsigned {
  None = 0,  // existence test: opens without read or write rights
  Read = 1,
  Write = 2,
  ReadWrite = 3,
};

// Sharing granted to other openers while this handle is open. POSIX has no
// mandatory sharing; the flags are accepted and ignored there.
enum Share : unsigned {
  ShareNone = 0,
  ShareRead = 1,
  ShareWrite = 2,
  ShareDelete = 4,
};

enum class Disposition {
  OpenExisting,  // fail when missing
  CreateAlways,  // create or truncate
  OpenAlways,    // open, create when missing
  CreateNew,     // fail when it exists
};

enum FileHint : unsigned {
  HintNone = 0,
  HintSequential = 1,  // sequential scan
  HintNoCache = 2,     // keep the data out of the system file cache (hashing)
  // Not a hint but a refusal: the open fails when the name is a symbolic
  // link or another reparse point, which is never followed (a link planted
  // under a name the program creates). The folders on the way may be links.
  HintNoLinks = 4,
  // A file this open creates is its owner's alone (POSIX mode 0600, never
  // wider for a moment). Windows: the folder's inherited access list, which
  // in the user's profile is already the user's own.
  HintPrivate = 8,
};

// An owned file handle. Not copyable; movable.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool open(const std::u16string& path, Access access, unsigned share, Disposition disposition,
            unsigned hints = HintNone);
  void close();
  bool isOpen() const;

  // Reads up to n bytes at the current position; returns the count read
  // (0 at the end) or -1 on error.
  int64_t read(void* buffer, size_t n);
  // Writes all n bytes at the current position; false unless all were written.
  bool write(const void* buffer, size_t n);
  // Positional forms, safe to use from several threads on one handle. They
  // leave the current position alone on POSIX but move it on Windows (the
  // offset travels in an OVERLAPPED record): callers that mix positional and
  // sequential calls on one handle must seek before the sequential ones.
  int64_t readAt(uint64_t offset, void* buffer, size_t n);
  bool writeAt(uint64_t offset, const void* buffer, size_t n);

  bool seek(uint64_t offset);
  bool size(uint64_t& out) const;
  // Truncates or extends the file to exactly n bytes.
  bool resize(uint64_t n);
  bool flush();
  // Asks the system to start reading n bytes at offset ahead of a read, so
  // the disk works while the caller is busy with the previous piece. Only a
  // hint: nothing on systems without it (Windows' unbuffered reads).
  void prefetch(uint64_t offset, size_t n);

  NativeFile native() const { return handle_; }

 private:
  NativeFile handle_ = kNoFile;
  unsigned hints_ = HintNone;
};

// Whole-file helpers. Last-write time is in 100 ns units since 1601-01-01 UTC
// (the Windows file time), so that stored values are the same on every system.
bool fileExists(const std::u16string& path);
// Anything under that name: a file, a folder, or a link (not followed, so a
// link that points nowhere exists too).
bool pathExists(const std::u16string& path);
bool folderExists(const std::u16string& path);
bool fileSize(const std::u16string& path, uint64_t& out);
bool lastWriteTime(const std::u16string& path, uint64_t& out);
bool deleteFile(const std::u16string& path);
// Renames; with replaceExisting an existing target is replaced atomically
// where the system allows it.
bool renameFile(const std::u16string& from, const std::u16string& to, bool replaceExisting);
bool createFolder(const std::u16string& path);      // one level
bool createFolderTree(const std::u16string& path);  // all missing levels
bool removeFolder(const std::u16string& path);      // empty folder only
// All missing levels, the last one its owner's alone from its creation
// (POSIX mode 0700; Windows: inherited, as HintPrivate).
bool createPrivateFolderTree(const std::u16string& path);
// Takes the rights of others (group and others on POSIX) from a file or
// folder made by an older version. Links are left alone, and so is a path
// owned by someone else. True when nothing is left to take; Windows: true,
// nothing changed (the profile's access list is the user's own).
bool restrictToOwner(const std::u16string& path);

// The bytes this user may still write on the volume that holds the folder;
// false when the system cannot say.
bool freeSpace(const std::u16string& folder, uint64_t& out);
// Right after a File write or resize failed, on the same thread: true when
// it failed for lack of room on the disk (or the user's quota on it).
bool failedForLackOfRoom();

// The longest name of one path component: 255 UTF-16 units on Windows, 255
// bytes of the file system's encoding on POSIX.
inline constexpr size_t kMaxNameLength = 255;
// A component's length as the file system counts it (units or bytes).
size_t nameLength(const std::u16string& name);

// No trailing separator, except for a root (C:\ or /).
bool currentFolder(std::u16string& out);
bool setCurrentFolder(const std::u16string& path);

struct FolderEntry {
  std::u16string name;
  bool isFolder = false;
  uint64_t size = 0;
  uint64_t lastWrite = 0;  // file time
  bool hidden = false;     // Windows attribute; POSIX: name begins with '.'
  bool system = false;     // Windows attribute; POSIX: never
  bool reparse = false;    // reparse point; POSIX: symbolic link
};
// Lists a folder's entries without "." and ".."; false when it cannot be read.
bool listFolder(const std::u16string& path, std::vector<FolderEntry>& out);
// Removes a folder and everything inside it. Linked folders (reparse points,
// symbolic links) inside are removed as links, never followed. False when the
// path does not exist or something could not be removed; a drive or the root
// is refused.
bool removeTree(const std::u16string& path);

// Reads a whole file (at most maxBytes); false when missing, unreadable or larger.
bool readWholeFile(const std::u16string& path, std::string& out, uint64_t maxBytes);

}  // namespace brevlin::platform
