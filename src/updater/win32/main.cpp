// update.exe: the progress dialog around the update run. It shows dialog
// 129, runs the update on the first tick of timer 1, shows the result and
// starts exactly one program. All the package logic lives in the portable
// core; this file only supplies the machine (UpdaterHost) and the window.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "brevlin_settings.h"
#include "update_public_key.h"
#include "updater/update_run.h"
#include "updater/win32/resource.h"

namespace brevlin::updater {
namespace {

constexpr UINT_PTR kRunTimer = 1;
constexpr UINT kRunTimerMs = 300;
constexpr DWORD kClientExitMs = 2000;
constexpr DWORD kStepPauseMs = 300;

std::string withSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  return folder;
}

// The updater runs with administrator rights: DLLs come from the system
// folder only, never from the current or the program folder.
void restrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                                 reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                           : nullptr;
  if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    // Systems without the call: at least take the current folder out.
    SetDllDirectoryA("");
  }
}

class Win32Host : public UpdaterHost {
 public:
  explicit Win32Host(HWND dialog) : dialog_(dialog), files_(systemFiles()) {}

  UpdateFiles& files() override { return *files_; }
  std::string tempFolder() override {
    char buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    return withSeparator(n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string());
  }
  std::string windowsFolder() override {
    char buffer[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
    return withSeparator(n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string());
  }
  std::string startupFolder() override {
    char buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_STARTUP, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
      return "?:\\";  // no such folder: the deletion just fails
    }
    return withSeparator(buffer);
  }
  std::string programFolder() override { return {}; }  // the current folder
  char pathSeparator() override { return '\\'; }

  bool readUninstallValue(const char* name, std::string& out) override {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return false;
    }
    char buffer[128] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    out.assign(buffer, size);
    out = out.substr(0, out.find('\0'));
    return true;
  }
  void writeUninstallValue(const char* name, const std::string& value) override {
    HKEY key = nullptr;
    // Only an existing key is changed; the updater never creates it.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }

  void showProgress(int percent) override { progress(dialog_, percent); }
  void sleepMs(unsigned ms) override { Sleep(ms); }
  void showFailure() override { MessageBoxA(dialog_, kFailureText, kCaption, MB_OK | MB_ICONERROR); }
  void closeWindow() override {
    DestroyWindow(dialog_);
    PostQuitMessage(1);
  }
  void startProgram(const char* verb, const char* file, const std::string& parameters, bool shown) override {
    ShellExecuteA(nullptr, verb, file, parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                  shown ? SW_SHOWNORMAL : SW_HIDE);
  }

  // The text becomes "60 %", the bar moves there, and the step stays
  // visible for a moment.
  static void progress(HWND dialog, int percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", percent);
    SetDlgItemTextA(dialog, IDC_PERCENT, text);
    SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    Sleep(kStepPauseMs);
  }

 private:
  HWND dialog_;
  std::unique_ptr<UpdateFiles> files_;
};

// The progress window: a modeless dialog that runs the update on its timer.
class CMainDlg {
 public:
  HWND create(HINSTANCE instance) {
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, &CMainDlg::proc,
                              reinterpret_cast<LPARAM>(this));
  }

 private:
  static INT_PTR CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) SetWindowLongPtrA(hwnd, DWLP_USER, lp);
    auto* self = reinterpret_cast<CMainDlg*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    return self ? self->handle(hwnd, msg, wp, lp) : FALSE;
  }

  INT_PTR handle(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
      case WM_INITDIALOG: onInit(hwnd); return TRUE;
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(white_);
      case WM_TIMER: onTimer(hwnd); return TRUE;
      case WM_DESTROY:
        if (white_) DeleteObject(white_);
        white_ = nullptr;
        return TRUE;
    }
    return FALSE;
  }

  void onInit(HWND hwnd) {
    white_ = CreateSolidBrush(RGB(255, 255, 255));
    centre(hwnd);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    auto big = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    auto small = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    SendDlgItemMessageA(hwnd, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetTimer(hwnd, kRunTimer, kRunTimerMs, nullptr);
    Win32Host::progress(hwnd, 0);
  }

  static void centre(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    RECT area;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    const int x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
    const int y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void onTimer(HWND hwnd) {
    KillTimer(hwnd, kRunTimer);
    if (ran_) return;
    ran_ = true;
    Sleep(kClientExitMs);  // the client is closing
    Win32Host host(hwnd);
    UpdateOptions options;
    options.skipUpdaterEntries = hasSkipSwitch(GetCommandLineA());
    options.mask = settings::kPackageMask;
    options.keyX = kUpdateKeyX;
    options.keyY = kUpdateKeyY;
    const UpdateOutcome outcome = runUpdate(host, options);
    finishUpdate(host, outcome, thanksPageUrl(settings::kServiceHostDefault));
  }

  HBRUSH white_ = nullptr;
  bool ran_ = false;
};

}  // namespace
}  // namespace brevlin::updater

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  brevlin::updater::restrictDllSearch();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  brevlin::updater::CMainDlg dialog;
  HWND hwnd = dialog.create(instance);
  if (!hwnd) {
    CoUninitialize();
    return 0;
  }
  ShowWindow(hwnd, show);
  MSG msg;
  int code = 1;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!IsWindow(hwnd) || !IsDialogMessageA(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (msg.message == WM_QUIT) code = static_cast<int>(msg.wParam);
  CoUninitialize();
  return code;
}
