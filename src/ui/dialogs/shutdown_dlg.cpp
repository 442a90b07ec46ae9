/*
 * Shows the shutdown countdown and powers the machine off. The dialog loads the countdown format,
 * shows the opening count, starts a one-second timer and brings itself to the front. Each tick
 * updates the text until countdown_ reports the end. Then the timer stops, the caller's callback
 * runs, and startShutdown's result chooses IDOK or IDCANCEL. Cancel kills the timer before ending
 * the modal loop.
 */
#include "ui/dialogs/shutdown_dlg.h"

#include "core/resources.h"
#include "platform/test_seams.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "ui/dialog_logic.h"
#include "ui/view_assets.h"
#include "ui/win/dialog.h"

namespace brevlin::ui {

namespace {

constexpr UINT_PTR kCountdownTimer = 1;
constexpr UINT kCountdownMs = 1000;
constexpr unsigned kCountdownText = 600;

// Topmost and in front of the program the user last worked with: the
// foreground lock lets a window of the foreground's input queue take the
// foreground, so the dialog's thread joins that queue for the moment.
void bringToFront(HWND window) {
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  const HWND front = GetForegroundWindow();
  const DWORD frontThread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
  const DWORD own = GetCurrentThreadId();
  // The thread attaches only to another thread's queue, and joined records whether the detach at
  // the end is owed.
  const bool joined = frontThread != 0 && frontThread != own && AttachThreadInput(own, frontThread, TRUE);
  SetForegroundWindow(window);
  BringWindowToTop(window);
  if (joined) AttachThreadInput(own, frontThread, FALSE);
}

class ShutdownDlg : public Dialog {
 public:
  explicit ShutdownDlg(const std::function<void()>& beforeShutdown) : beforeShutdown_(beforeShutdown) {}

 protected:
  bool onInit() override {
    format_ = loadString(kCountdownText);
    show(countdown_.opening());
    SetTimer(hwnd(), kCountdownTimer, kCountdownMs, nullptr);
    bringToFront(hwnd());
    return true;
  }

  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM) override {
    switch (msg) {
      case WM_TIMER: {
        if (wp != kCountdownTimer) break;
        int32_t seconds = 0;
        // While time remains, tick returns false and gives the seconds to show; true means the
        // count has run out.
        if (!countdown_.tick(seconds)) {
          show(seconds);
          return TRUE;
        }
        KillTimer(hwnd(), kCountdownTimer);
        // The callback runs only when one was given, and always before the power-off request.
        if (beforeShutdown_) beforeShutdown_();
        endModal(startShutdown() ? IDOK : IDCANCEL);
        return TRUE;
      }
      case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL) {
          KillTimer(hwnd(), kCountdownTimer);
          endModal(IDCANCEL);
          return TRUE;
        }
        break;
      default: break;
    }
    return FALSE;
  }

 private:
  void show(int32_t seconds) {
    SetDlgItemTextW(hwnd(), BRV_IDC_SHUTDOWN_TEXT, platform::win32::wide(countdownText(format_, seconds)));
  }

  std::function<void()> beforeShutdown_;
  ShutdownCountdown countdown_;
  std::u16string format_;
};

}  // namespace

INT_PTR runShutdownDialog(HWND owner, const std::function<void()>& beforeShutdown) {
  ShutdownDlg dialog(beforeShutdown);
  const INT_PTR result = dialog.runModal(BRV_DLG_SHUTDOWN, owner, resourceInstance());
  // Any other result of runModal is reported as IDCANCEL.
  return result == IDOK ? IDOK : IDCANCEL;
}

bool startShutdown() {
  // When the test seam records the request, nothing is powered off and the call counts as a
  // success.
  if (platform::seamRecord(u"shutdown", u"poweroff")) return true;
  platform::win32::Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return false;
  // AdjustTokenPrivileges succeeds without the privilege assigned; its last
  // error tells.
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) ||
      GetLastError() != ERROR_SUCCESS)
    return false;
  return ExitWindowsEx(EWX_POWEROFF | EWX_FORCEIFHUNG, SHTDN_REASON_FLAG_PLANNED) != FALSE;
}

}  // namespace brevlin::ui
