#include "platform/autostart.h"

#include <string>

#include "platform/file.h"
#include "platform/folders.h"
#include "platform/utf8.h"

namespace brevlin::platform {

namespace {

constexpr char kExecPrefix[] = "Exec=";

bool autostartFolder(std::u16string& out) {
  std::u16string config;
  if (!appDataFolder(config) || config.empty()) return false;
  out = withTrailingSeparator(config) + u"autostart";
  return true;
}

std::u16string entryPath(const std::u16string& folder) {
  return withTrailingSeparator(folder) + u"brevlin.desktop";
}

// The value of the entry's Exec line, or false when the file or line is missing.
bool readExec(const std::u16string& path, std::string& out) {
  std::string content;
  if (!readWholeFile(path, content, 64 * 1024)) return false;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, sizeof kExecPrefix - 1, kExecPrefix) == 0) {
      out = line.substr(sizeof kExecPrefix - 1);
      return true;
    }
    pos = end + 1;
  }
  return false;
}

}  // namespace

int autostartQuery(const std::vector<std::u16string>& accepted) {
  std::u16string folder;
  if (!autostartFolder(folder)) return -1;
  std::string exec;
  if (!readExec(entryPath(folder), exec)) return 0;
  for (const std::u16string& command : accepted)
    if (exec == toUtf8(command)) return 1;
  return 0;
}

int autostartEnable(const std::u16string& command) {
  std::u16string folder;
  if (!autostartFolder(folder)) return -1;
  if (!folderExists(folder) && !createFolderTree(folder)) return -1;
  const std::string content = "[Desktop Entry]\nType=Application\nName=Brevlin\n" + std::string(kExecPrefix) +
                              toUtf8(command) + "\nX-GNOME-Autostart-enabled=true\n";
  const std::u16string path = entryPath(folder);
  const std::u16string temp = path + u".tmp";
  File file;
  if (!file.open(temp, Access::Write, ShareNone, Disposition::CreateAlways)) return 0;
  const bool written = file.write(content.data(), content.size());
  file.close();
  if (!written || !renameFile(temp, path, true)) {
    deleteFile(temp);
    return 0;
  }
  return 1;
}

int autostartDisable() {
  std::u16string folder;
  if (!autostartFolder(folder)) return -1;
  return deleteFile(entryPath(folder)) ? 1 : 0;
}

}  // namespace brevlin::platform
