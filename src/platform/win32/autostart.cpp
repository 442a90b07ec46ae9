#include "platform/autostart.h"

#include "platform/registry.h"

namespace brevlin::platform {

namespace {

constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kValueName[] = u"Brevlin";
constexpr unsigned kReadBufferBytes = 128;

}  // namespace

int autostartQuery(const std::u16string& command) {
  if (!regKeyOpens(Hive::CurrentUser, kRunKey)) return -1;
  std::u16string value;
  // A longer value or one of another type counts as absent.
  if (regReadString(Hive::CurrentUser, kRunKey, kValueName, value, kReadBufferBytes) != RegResult::Ok)
    return 0;
  return value == command ? 1 : 0;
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
