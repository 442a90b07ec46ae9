// The updater's file layer on Windows: ANSI paths, as the program is ANSI.
#include <windows.h>

#include <algorithm>

#include "updater/update_files.h"

namespace brevlin::updater {

namespace {

class Win32File : public UpdateFile {
 public:
  explicit Win32File(HANDLE h) : h_(h) {}
  ~Win32File() override { CloseHandle(h_); }

  bool size(uint64_t& out) override {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(h_, &n)) return false;
    out = static_cast<uint64_t>(n.QuadPart);
    return true;
  }
  int64_t read(void* buffer, size_t n) override {
    size_t done = 0;
    while (done < n) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      if (!ReadFile(h_, static_cast<char*>(buffer) + done, want, &got, nullptr)) return -1;
      if (got == 0) break;
      done += got;
    }
    return static_cast<int64_t>(done);
  }
  bool write(const void* buffer, size_t n) override {
    size_t done = 0;
    while (done < n) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
      if (!WriteFile(h_, static_cast<const char*>(buffer) + done, want, &put, nullptr) || put == 0) {
        return false;
      }
      done += put;
    }
    return true;
  }
  bool seek(uint64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) != 0;
  }

 private:
  HANDLE h_;
};

class Win32Files : public UpdateFiles {
 public:
  OpenResult openRead(const std::string& path, std::unique_ptr<UpdateFile>& out) override {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_FILE_NOT_FOUND ? OpenResult::NotFound : OpenResult::Failed;
    }
    out = std::make_unique<Win32File>(h);
    return OpenResult::Ok;
  }
  std::unique_ptr<UpdateFile> create(const std::string& path) override {
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32File>(h);
  }
  std::unique_ptr<UpdateFile> createPrivate(const std::string& path) override {
    // DeleteFile removes a link itself, never its target; CREATE_NEW then
    // fails if anything appeared there in between, and no sharing keeps
    // other processes out until the handle is closed.
    DeleteFileA(path.c_str());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32File>(h);
  }
  bool remove(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }
  bool replace(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
};

}  // namespace

std::unique_ptr<UpdateFiles> systemFiles() { return std::make_unique<Win32Files>(); }

}  // namespace brevlin::updater
