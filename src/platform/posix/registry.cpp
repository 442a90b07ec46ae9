// The registry stand-in: one UTF-8 text file of lines
//   HIVE\key\path|name=value
// Keys and names compare without regard to ASCII case, like the real thing.
// Every key exists; a key comes into view with its first value. Lines that do
// not have this form are kept as they are.
#include "platform/registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folders.h"

namespace brevlin::platform {

namespace {

constexpr uint64_t kMaxFileBytes = 16u << 20;

std::mutex& fileLock() {
  static std::mutex m;
  return m;
}

std::u16string registryPath() {
  if (const char* env = std::getenv("BREVLIN_REGISTRY"); env && *env) return fromAnsi(env);
  std::u16string base;
  if (!appDataFolder(base)) return {};
  return base + u"/Brevlin/registry.txt";
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// "HKCU\Software\X" from the hive and a key with or without outer backslashes;
// empty when the key cannot be written in a line.
std::string keyText(Hive hive, const std::u16string& key) {
  std::string k = toAnsi(key);
  while (!k.empty() && k.front() == '\\') k.erase(k.begin());
  while (!k.empty() && k.back() == '\\') k.pop_back();
  if (k.find('|') != std::string::npos || hasLineBreak(k)) return {};
  std::string out = hive == Hive::LocalMachine ? "HKLM" : "HKCU";
  if (!k.empty()) out += "\\" + k;
  return out;
}

bool nameFits(const std::string& name) { return name.find('=') == std::string::npos && !hasLineBreak(name); }

struct Line {
  std::string text;  // the whole line as read
  bool parsed = false;
  std::string key, name, value;
};

enum class Load { Ok, Absent, Failed };

Load loadLines(const std::u16string& path, std::vector<Line>& lines) {
  lines.clear();
  if (!fileExists(path)) return folderExists(path) ? Load::Failed : Load::Absent;
  std::string bytes;
  if (!readWholeFile(path, bytes, kMaxFileBytes)) return Load::Failed;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    Line line;
    line.text = bytes.substr(pos, end - pos);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    pos = end + 1;
    const size_t bar = line.text.find('|');
    const size_t eq = bar == std::string::npos ? bar : line.text.find('=', bar + 1);
    if (eq != std::string::npos) {
      line.parsed = true;
      line.key = line.text.substr(0, bar);
      line.name = line.text.substr(bar + 1, eq - bar - 1);
      line.value = line.text.substr(eq + 1);
    }
    lines.push_back(std::move(line));
  }
  return Load::Ok;
}

// Writes the lines to a temporary file beside the target and renames it over.
bool storeLines(const std::u16string& path, const std::vector<Line>& lines) {
  const size_t slash = path.rfind(u'/');
  if (slash != std::u16string::npos && slash > 0 && !createPrivateFolderTree(path.substr(0, slash)))
    return false;
  std::string bytes;
  for (const Line& line : lines) {
    bytes += line.parsed ? line.key + "|" + line.name + "=" + line.value : line.text;
    bytes += '\n';
  }
  const std::u16string temp = path + u".tmp" + fromAnsi(std::to_string(getpid()));
  {
    File f;
    if (!f.open(temp, Access::Write, ShareNone, Disposition::CreateAlways, HintPrivate)) return false;
    if (!f.write(bytes.data(), bytes.size()) || !f.flush()) {
      f.close();
      deleteFile(temp);
      return false;
    }
  }
  if (!renameFile(temp, path, true)) {
    deleteFile(temp);
    return false;
  }
  return true;
}

Line* findLine(std::vector<Line>& lines, const std::string& key, const std::string& name) {
  for (Line& line : lines)
    if (line.parsed && sameNoCase(line.key, key) && sameNoCase(line.name, name)) return &line;
  return nullptr;
}

}  // namespace

RegResult regReadString(Hive hive, const std::u16string& key, const std::u16string& name, std::u16string& out,
                        unsigned maxBytes) {
  out.clear();
  const std::string k = keyText(hive, key);
  const std::string n = toAnsi(name);
  if (k.empty()) return RegResult::KeyFailed;
  if (!nameFits(n)) return RegResult::Missing;
  const std::u16string path = registryPath();
  if (path.empty()) return RegResult::KeyFailed;
  std::vector<Line> lines;
  {
    std::lock_guard<std::mutex> lock(fileLock());
    const Load load = loadLines(path, lines);
    if (load == Load::Failed) return RegResult::KeyFailed;
  }
  const Line* line = findLine(lines, k, n);
  if (!line) return RegResult::Missing;
  std::u16string value = fromAnsi(line->value);
  // The caller's buffer holds UTF-16 units and a terminator.
  if ((static_cast<uint64_t>(value.size()) + 1) * 2 > maxBytes) return RegResult::TooLong;
  out = std::move(value);
  return RegResult::Ok;
}

RegResult regWriteString(Hive hive, const std::u16string& key, const std::u16string& name,
                         const std::u16string& value) {
  const std::string k = keyText(hive, key);
  const std::string n = toAnsi(name);
  const std::string v = toAnsi(value);
  if (k.empty()) return RegResult::KeyFailed;
  if (!nameFits(n) || hasLineBreak(v)) return RegResult::WriteFailed;
  const std::u16string path = registryPath();
  if (path.empty()) return RegResult::KeyFailed;
  std::lock_guard<std::mutex> lock(fileLock());
  std::vector<Line> lines;
  if (loadLines(path, lines) == Load::Failed) return RegResult::KeyFailed;
  if (Line* line = findLine(lines, k, n)) {
    line->value = v;
  } else {
    Line added;
    added.parsed = true;
    added.key = k;
    added.name = n;
    added.value = v;
    lines.push_back(std::move(added));
  }
  return storeLines(path, lines) ? RegResult::Ok : RegResult::WriteFailed;
}

RegResult regDeleteValue(Hive hive, const std::u16string& key, const std::u16string& name) {
  const std::string k = keyText(hive, key);
  const std::string n = toAnsi(name);
  if (k.empty()) return RegResult::KeyFailed;
  const std::u16string path = registryPath();
  if (path.empty()) return RegResult::KeyFailed;
  std::lock_guard<std::mutex> lock(fileLock());
  std::vector<Line> lines;
  const Load load = loadLines(path, lines);
  if (load == Load::Failed) return RegResult::KeyFailed;
  Line* line = findLine(lines, k, n);
  if (!line) return RegResult::Missing;
  lines.erase(lines.begin() + (line - lines.data()));
  return storeLines(path, lines) ? RegResult::Ok : RegResult::WriteFailed;
}

bool regKeyOpens(Hive hive, const std::u16string& key) {
  if (keyText(hive, key).empty()) return false;
  const std::u16string path = registryPath();
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(fileLock());
  std::vector<Line> lines;
  if (loadLines(path, lines) == Load::Failed) return false;
  const size_t slash = path.rfind(u'/');
  const std::u16string folder = slash == std::u16string::npos ? std::u16string(u".")
                                : slash == 0                  ? std::u16string(u"/")
                                                              : path.substr(0, slash);
  // Writing later must be possible: the folder exists or can be made.
  return createFolderTree(folder) && access(toAnsi(folder).c_str(), W_OK) == 0;
}

}  // namespace brevlin::platform
