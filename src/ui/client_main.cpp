// Brevlin.exe: one client per user session. The first start loads the
// language library, the configuration and the installation identity,
// creates the main window and runs the message loop until the window is
// destroyed; a later start hands its command line to the running client's
// window (WM_COPYDATA, data identifier 0xCCAA) and ends with 0, or with 1
// when the running client did not confirm it.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <string>

#include "client/client_core.h"
#include "core/startup.h"
#include "platform/folders.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide.h"
#include "ui/frame_logic.h"
#include "ui/main_frame.h"
#include "ui/popup_window.h"

using namespace brevlin;

namespace {

constexpr wchar_t kInstanceMutex[] = L"{9DCDC05A-FC8A-4663-8A5A-CB5EAABA75C5}";

// The user is told to reinstall; nothing else can be done.
int fatalEnd() {
  MessageBoxW(nullptr, L"Fatal error! Please reinstall application.", L"Brevlin", MB_ICONERROR | MB_OK);
  return 0;
}

// The running client's window gets this start's command line (even an
// empty one: it then only comes to the front). Waits until it was handled;
// true when the window took it. A client that is still starting may not
// have its window yet: it is looked for a few seconds.
bool handOver(const std::u16string& forwarded) {
  HWND running = FindWindowW(ui::MainFrame::kClassName, nullptr);
  for (int i = 0; !running && i < 50; ++i) {
    Sleep(100);
    running = FindWindowW(ui::MainFrame::kClassName, nullptr);
  }
  if (!running) return false;
  COPYDATASTRUCT data{};
  data.dwData = ui::kHandOverDataId;
  data.cbData = forwarded.empty() ? 0 : static_cast<DWORD>((forwarded.size() + 1) * sizeof(char16_t));
  data.lpData = forwarded.empty() ? nullptr : const_cast<char16_t*>(forwarded.c_str());
  return SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == TRUE;
}

int messageLoop(ui::MainFrame& frame) {
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) continue;  // a fetch error is passed over
    if (frame.preTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int run(const wchar_t* commandLine) {
  platform::win32::Handle mutex(CreateMutexW(nullptr, TRUE, kInstanceMutex));
  if (!mutex) return 0;
  const bool second = GetLastError() == ERROR_ALREADY_EXISTS;

  const StartArguments start =
      takeStartSwitches(splitArguments(platform::win32::fromWide(commandLine ? commandLine : L"")));
  std::u16string startFolder;
  platform::currentFolder(startFolder);
  const std::u16string forwarded = forwardedCommandLine(start, startFolder);
  // A hand-over the running client did not confirm is no success: the
  // links and files it carried were not queued.
  if (second) return handOver(forwarded) ? 0 : 1;

  ClientCore core;
  StartOptions options;
  if (!platform::programFolder(options.programFolder)) return fatalEnd();
  options.lcid = GetUserDefaultLCID();
  options.start = &start;
  if (core.start(options) != StartResult::kOk) return fatalEnd();
  ui::loadNotificationFilter();

  int code = 0;
  {
    ui::MainFrame frame(core, forwarded, start.trayStart);
    core.setCallback(frame);
    if (frame.create()) {
      frame.showAtStart();
      code = messageLoop(frame);
    }
  }
  ui::unloadNotificationFilter();
  return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_TAB_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const int code = run(commandLine);
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}
