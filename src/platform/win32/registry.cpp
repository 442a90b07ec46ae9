// Registry string values on Windows.
#include "platform/registry.h"

#include <windows.h>

#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace brevlin::platform {

using win32::wide;

namespace {

HKEY root(Hive hive) { return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

RegResult regReadString(Hive hive, const std::u16string& key, const std::u16string& name, std::u16string& out,
                        unsigned maxBytes) {
  out.clear();
  win32::RegKey k;
  if (RegOpenKeyExW(root(hive), wide(key), 0, KEY_QUERY_VALUE, k.put()) != ERROR_SUCCESS)
    return RegResult::KeyFailed;
  // The size first, then the data; a value that grew in between is asked
  // for again. A value larger than the caller's buffer is too long, as the
  // system would find with a buffer of that size.
  std::vector<unsigned char> buffer;
  DWORD type = 0;
  DWORD size = 0;
  LONG r = RegQueryValueExW(k.get(), wide(name), nullptr, &type, nullptr, &size);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (r == ERROR_FILE_NOT_FOUND) return RegResult::Missing;
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) return RegResult::Missing;
    if (type != REG_SZ) return RegResult::WrongType;
    if (maxBytes != kAnyLength && size > maxBytes) return RegResult::TooLong;
    buffer.assign(size_t(size) + 2u, 0);  // room for a terminator the data may lack
    r = RegQueryValueExW(k.get(), wide(name), nullptr, &type, buffer.data(), &size);
    if (r == ERROR_SUCCESS) break;
  }
  if (r != ERROR_SUCCESS) return RegResult::Missing;
  if (type != REG_SZ) return RegResult::WrongType;
  // The stored data may or may not carry its terminator; either way it must
  // fit the caller's buffer together with one.
  size_t units = size / 2;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(buffer.data());
  while (units > 0 && text[units - 1] == L'\0') --units;
  for (size_t i = 0; i < units; ++i)
    if (text[i] == L'\0') {
      units = i;  // text ends at its first terminator
      break;
    }
  if (maxBytes != kAnyLength && (units + 1) * 2 > maxBytes) return RegResult::TooLong;
  out = win32::fromWide(text, units);
  return RegResult::Ok;
}

RegResult regWriteString(Hive hive, const std::u16string& key, const std::u16string& name,
                         const std::u16string& value) {
  win32::RegKey k;
  if (RegCreateKeyExW(root(hive), wide(key), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(), nullptr) !=
      ERROR_SUCCESS)
    return RegResult::KeyFailed;
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
  const LONG r =
      RegSetValueExW(k.get(), wide(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  return r == ERROR_SUCCESS ? RegResult::Ok : RegResult::WriteFailed;
}

RegResult regDeleteValue(Hive hive, const std::u16string& key, const std::u16string& name) {
  win32::RegKey k;
  if (RegOpenKeyExW(root(hive), wide(key), 0, KEY_SET_VALUE, k.put()) != ERROR_SUCCESS)
    return RegResult::KeyFailed;
  const LONG r = RegDeleteValueW(k.get(), wide(name));
  if (r == ERROR_FILE_NOT_FOUND) return RegResult::Missing;
  return r == ERROR_SUCCESS ? RegResult::Ok : RegResult::WriteFailed;
}

bool regKeyOpens(Hive hive, const std::u16string& key) {
  win32::RegKey k;
  return RegOpenKeyExW(root(hive), wide(key), 0, KEY_READ | KEY_WRITE, k.put()) == ERROR_SUCCESS;
}

}  // namespace brevlin::platform
