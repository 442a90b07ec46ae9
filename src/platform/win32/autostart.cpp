#include "platform/autostart.h"

#include <algorithm>

#include "platform/registry.h"

namespace brevlin::platform {

namespace {

constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kValueName[] = u"Brevlin";

}  // namespace

int autostartQuery(const std::vector<std::u16string>& accepted) {
  if (!regKeyOpens(Hive::CurrentUser, kRunKey)) return -1;
  std::u16string value;
  // Read whatever its length: a program path of some 60 characters already
  // fills a small buffer, and Windows starts the program all the same. A
  // value of another type counts as absent.
  if (regReadString(Hive::CurrentUser, kRunKey, kValueName, value, kAnyLength) != RegResult::Ok) return 0;
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end() ? 1 : 0;
}

int autostartEnable(const std::u16string& command) {
  switch (regWriteString(Hive::CurrentUser, kRunKey, kValueName, command)) {
    case RegResult::Ok: return 1;
    case RegResult::KeyFailed: return -1;
    default: return 0;
  }
}

int autostartDisable() {
  switch (regDeleteValue(Hive::CurrentUser, kRunKey, kValueName)) {
    case RegResult::Ok: return 1;
    case RegResult::KeyFailed: return -1;
    default: return 0;
  }
}

}  // namespace brevlin::platform
