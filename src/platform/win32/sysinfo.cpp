// The version text the client reports: edition, x32/x64, service pack, build.
#include "platform/sysinfo.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/wide.h"

namespace brevlin::platform {

namespace {

// RtlGetVersion reports the true version, whatever the manifest says;
// GetVersionEx is the fallback.
bool versionInfo(OSVERSIONINFOEXW& v) {
  std::memset(&v, 0, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto fn =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (fn && fn(&v) == 0) return true;
  }
  std::memset(&v, 0, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0;
#pragma GCC diagnostic pop
}

std::u16string productName(DWORD major, DWORD minor) {
  using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto fn = kernel ? reinterpret_cast<GetProductInfoFn>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")))
                   : nullptr;
  DWORD type = 0;
  if (!fn || !fn(major, minor, 0, 0, &type)) return {};
  switch (type) {
    case 1: return u"Ultimate";
    case 2: return u"Home Basic";
    case 3: return u"Home Premium";
    case 4: return u"Enterprise";
    case 6: return u"Business";
    case 11: return u"Starter";
    case 48:
    case 49: return u"Professional";
    default: return {};
  }
}

// A 64-bit Windows: either this build is itself 64-bit, or the 32-bit client
// runs under the 32-bit emulation.
bool onWide64() {
#ifdef _WIN64
  return true;
#else
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto fn = kernel ? reinterpret_cast<IsWow64ProcessFn>(
                         reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                   : nullptr;
  BOOL wow = FALSE;
  return fn && fn(GetCurrentProcess(), &wow) && wow;
#endif
}

std::u16string edition(const OSVERSIONINFOEXW& v) {
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  if (v.wProductType == VER_NT_WORKSTATION) {
    if (major == 5 && minor == 0) return u"2000 Pro";
    if (major == 5 && (minor == 1 || minor == 2))
      return (v.wSuiteMask & VER_SUITE_PERSONAL) ? u"XP HE" : u"XP Pro";
    if (major == 6 && minor == 0) return u"Vista " + productName(major, minor);
    if (major == 6 && minor == 1) return u"Win7 " + productName(major, minor);
    return u"Win ?";
  }
  if (v.wProductType == VER_NT_SERVER || v.wProductType == VER_NT_DOMAIN_CONTROLLER) {
    if (major == 5 && minor == 0) return u"Srv 2000";
    if (major == 5 && minor == 2) return GetSystemMetrics(SM_SERVERR2) ? u"Srv 2003 R2" : u"Srv 2003";
    if (major == 6 && minor == 0) return u"Srv 2008";
    if (major == 6 && minor == 1) return u"Srv 2008 R2";
    return u"Srv ?";
  }
  return u"Win ?";
}

}  // namespace

std::u16string windowsVersionText() {
  OSVERSIONINFOEXW v;
  if (!versionInfo(v)) return u"Win ? x32 , Build: 0";
  std::u16string text = edition(v) + u" " + (onWide64() ? u"x64 " : u"x32 ");
  text += win32::fromWide(v.szCSDVersion);
  text += u", Build: ";
  const std::string build = std::to_string(v.dwBuildNumber);
  text.append(build.begin(), build.end());
  return text;
}

}  // namespace brevlin::platform
