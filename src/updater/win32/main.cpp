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
#include <utility>

#include "brevlin_settings.h"
#include "platform/win32/handles.h"
#include "ui/win/dialog.h"
#include "ui/win/gdi.h"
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
    platform::win32::RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
      return false;
    }
    char buffer[128] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    const LONG rc = RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    out.assign(buffer, size);
    out = out.substr(0, out.find('\0'));
    return true;
  }
  void writeUninstallValue(const char* name, const std::string& value) override {
    platform::win32::RegKey key;
    // Only an existing key is changed; the updater never creates it.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
      return;
    RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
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
class CMainDlg : public ui::Dialog {
 private:
  bool onInit() override {
    white_.reset(CreateSolidBrush(RGB(255, 255, 255)));
    centre(hwnd());
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    big_.reset(static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
    small_.reset(
        static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
    SendMessageA(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_.get()));
    SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_.get()));
    SendDlgItemMessageA(hwnd(), IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetTimer(hwnd(), kRunTimer, kRunTimerMs, nullptr);
    Win32Host::progress(hwnd(), 0);
    return true;
  }

  INT_PTR onMessage(UINT msg, WPARAM, LPARAM) override {
    switch (msg) {
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(white_.get());
      case WM_TIMER: onTimer(); return TRUE;
      case WM_DESTROY: white_.reset(); return TRUE;
    }
    return FALSE;
  }

  // A run that broke off is a failed run: the failure message, and the
  // client is started again. A break in the end steps still closes.
  void onException(UINT) noexcept override {
    const State was = std::exchange(state_, State::Finished);
    try {
      Win32Host host(hwnd());
      if (was == State::Running)
        finishUpdate(host, UpdateOutcome{}, std::string());
      else if (was == State::Finishing && hwnd())
        host.closeWindow();
    } catch (...) {
    }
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

  void onTimer() {
    KillTimer(hwnd(), kRunTimer);
    if (state_ != State::Waiting) return;
    state_ = State::Running;
    Sleep(kClientExitMs);  // the client is closing
    Win32Host host(hwnd());
    UpdateOptions options;
    options.skipUpdaterEntries = hasSkipSwitch(GetCommandLineA());
    options.mask = settings::kPackageMask;
    options.keyX = kUpdateKeyX;
    options.keyY = kUpdateKeyY;
    const UpdateOutcome outcome = runUpdate(host, options);
    state_ = State::Finishing;
    finishUpdate(host, outcome, thanksPageUrl(settings::kServiceHostDefault));
    state_ = State::Finished;
  }

  enum class State { Waiting, Running, Finishing, Finished };
  State state_ = State::Waiting;
  ui::Brush white_;
  // The window shows them until it is destroyed; the object outlives it.
  ui::Icon big_;
  ui::Icon small_;
};

}  // namespace
}  // namespace brevlin::updater

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  brevlin::updater::restrictDllSearch();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  brevlin::updater::CMainDlg dialog;
  HWND hwnd = dialog.createModeless(IDD_MAIN, nullptr, instance);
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
