// User folders on POSIX: XDG conventions with home-folder fallbacks.
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/codepage.h"

namespace brevlin::platform {

const char16_t kPathSeparator = u'/';

bool isAbsolutePath(const std::u16string& path) { return !path.empty() && path[0] == u'/'; }

std::u16string withTrailingSeparator(std::u16string path) {
  if (path.empty() || path.back() != kPathSeparator) path.push_back(kPathSeparator);
  return path;
}

namespace {

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string stripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string homeFolder() {
  std::string home = envText("HOME");
  if (home.empty() || home[0] != '/') {
    if (const struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  return stripSlashes(home);
}

bool isFolder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads XDG_<NAME>_DIR from ~/.config/user-dirs.dirs: lines of the form
// XDG_DESKTOP_DIR="$HOME/Desktop".
std::string xdgUserDir(const std::string& key, const std::string& home) {
  std::string config = envText("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = key + "=\"";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t end = line.find('"', prefix.size());
    if (end == std::string::npos) return {};
    std::string value = line.substr(prefix.size(), end - prefix.size());
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') return {};
    value = stripSlashes(value);
    // "$HOME/" alone means "no such folder" in that file.
    return value == home ? std::string() : value;
  }
  return {};
}

bool userFolder(const char* xdgKey, const char* fallback, std::u16string& out) {
  const std::string home = homeFolder();
  if (home.empty()) return false;
  std::string p = xdgUserDir(xdgKey, home);
  if (p.empty() || !isFolder(p)) p = home + "/" + fallback;
  if (!isFolder(p)) p = home;
  out = fromAnsi(p);
  return true;
}

}  // namespace

bool appDataFolder(std::u16string& out) {
  std::string p = envText("XDG_CONFIG_HOME");
  if (p.empty() || p[0] != '/') {
    const std::string home = homeFolder();
    if (home.empty()) return false;
    p = home + "/.config";
  }
  out = fromAnsi(stripSlashes(p));
  return true;
}

bool tempFolder(std::u16string& out) {
  std::string p = envText("TMPDIR");
  if (p.empty() || p[0] != '/') p = "/tmp";
  out = withTrailingSeparator(fromAnsi(stripSlashes(p)));
  return true;
}

bool desktopFolder(std::u16string& out) { return userFolder("XDG_DESKTOP_DIR", "Desktop", out); }

bool documentsFolder(std::u16string& out) { return userFolder("XDG_DOCUMENTS_DIR", "Documents", out); }

bool programPath(std::u16string& out) {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return false;
  buf.resize(static_cast<size_t>(n));
  out = fromAnsi(buf);
  return true;
}

bool programFolder(std::u16string& out) {
  std::u16string p;
  if (!programPath(p)) return false;
  const size_t slash = p.rfind(u'/');
  if (slash == std::u16string::npos) return false;
  out = slash == 0 ? std::u16string(u"/") : p.substr(0, slash);
  return true;
}

}  // namespace brevlin::platform
