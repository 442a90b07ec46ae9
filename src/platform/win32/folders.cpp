// User folders on Windows: the shell's folder paths.
#include "platform/folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/wide.h"

namespace brevlin::platform {

using win32::fromWide;

const char16_t kPathSeparator = u'\\';

bool isAbsolutePath(const std::u16string& path) {
  if (path.size() >= 2 && path[1] == u':') return true;
  // A network path (\\server\share) names its place completely as well.
  return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

std::u16string withTrailingSeparator(std::u16string path) {
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  return path;
}

namespace {

// A shell folder's current path (not the default one), without a trailing
// backslash unless it is a drive root.
bool shellFolder(int csidl, std::u16string& out) {
  wchar_t buf[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) || !buf[0]) return false;
  out = fromWide(buf);
  if (out.size() > 3 && out.back() == u'\\') out.pop_back();
  return true;
}

}  // namespace

bool appDataFolder(std::u16string& out) { return shellFolder(CSIDL_APPDATA, out); }

bool tempFolder(std::u16string& out) {
  wchar_t buf[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH + 1) return false;
  out = withTrailingSeparator(fromWide(buf, n));
  return true;
}

bool desktopFolder(std::u16string& out) { return shellFolder(CSIDL_DESKTOPDIRECTORY, out); }

bool documentsFolder(std::u16string& out) { return shellFolder(CSIDL_PERSONAL, out); }

bool programPath(std::u16string& out) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return false;
    if (n < buf.size()) {
      out = fromWide(buf.data(), n);
      return true;
    }
    if (buf.size() >= 32768) return false;
    buf.resize(buf.size() * 2);
  }
}

bool programFolder(std::u16string& out) {
  std::u16string p;
  if (!programPath(p)) return false;
  const size_t slash = p.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return false;
  // "C:\x.exe" lies in "C:\", which keeps its backslash.
  out = p.substr(0, slash == 2 && p[1] == u':' ? 3 : slash);
  return true;
}

}  // namespace brevlin::platform
