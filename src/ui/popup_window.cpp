/*
 * Decides whether a notice may appear now and shows it in a topmost popup above the taskbar that
 * never takes the focus. screenState gathers four things: the screen saver flag, whether the
 * foreground window covers the screen, the optional filter library's answer and any screen-sized
 * topmost window; the frame_logic rules turn that into a yes or no. show checks that, then places,
 * sizes and fades in the popup and starts one timer whose expiry fades it out. A click hides it at
 * once and posts the stored command to the owner.
 */
#include "ui/popup_window.h"

#include "platform/folders.h"
#include "platform/win32/handles.h"
#include "platform/win32/wide.h"
#include "ui/frame_logic.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClassName[] = L"BrevlinPopup";
constexpr UINT_PTR kHideTimer = 1;

platform::win32::Module gFilter;
using GetStateFn = int(__cdecl*)();
GetStateFn gGetState = nullptr;

// A workstation edition of Windows 6 (Vista) or later, as the system itself
// reports its version (GetVersionEx answers what the manifest claims).
bool workstationSixOrLater() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto getVersion =
      ntdll
          ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
          : nullptr;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // RtlGetVersion reports success as 0; a missing export or any failure counts as not a later
  // workstation, so no filter is loaded.
  if (!getVersion || getVersion(&info) != 0) return false;
  return info.wProductType == VER_NT_WORKSTATION && info.dwMajorVersion >= 6;
}

PixelRect toPixels(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

struct ScreenSearch {
  int width;
  int height;
  bool found;
};

// The window class every screen saver made with the system's screen saver
// library registers.
bool isScreenSaver(HWND window) {
  wchar_t name[64] = {};
  return GetClassNameW(window, name, 64) > 0 && lstrcmpW(name, L"WindowsScreenSaverClass") == 0;
}

// A shown topmost window of exactly the screen's size (a presentation, a
// full-screen game; not the screen saver).
BOOL CALLBACK findScreenSizedTopmost(HWND window, LPARAM lp) {
  auto* s = reinterpret_cast<ScreenSearch*>(lp);
  if (!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) || !IsWindowVisible(window) ||
      isScreenSaver(window))
    return TRUE;
  RECT r{};
  GetWindowRect(window, &r);
  if (r.right - r.left == s->width && r.bottom - r.top == s->height) {
    s->found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void loadNotificationFilter() {
  // A filter already loaded makes repeat calls do nothing.
  if (gFilter || !workstationSixOrLater()) return;
  // Only the copy in the program's own folder: a library of that name
  // anywhere else on the search path must not run inside the client.
  std::u16string folder;
  if (!platform::programFolder(folder)) return;
  const std::u16string path = platform::withTrailingSeparator(folder) + u"filter.dll";
  gFilter.reset(LoadLibraryExW(platform::win32::wide(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (gFilter)
    gGetState =
        reinterpret_cast<GetStateFn>(reinterpret_cast<void*>(GetProcAddress(gFilter.get(), "getstate")));
}

void unloadNotificationFilter() {
  gGetState = nullptr;
  gFilter.reset();
}

// With no filter or no getstate export the answer is yes; otherwise only a return of exactly 1
// allows.
bool notificationFilterAllows() { return !gGetState || gGetState() == 1; }

ScreenState screenState() {
  ScreenState state;
  BOOL saverRunning = TRUE;
  // A failed query counts as a running screen saver, because the negated failure is true and
  // saverRunning also starts TRUE.
  state.saverRunning = !SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &saverRunning, 0) || saverRunning;
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (const HWND front = GetForegroundWindow();
      front && front != GetDesktopWindow() && front != GetShellWindow() && !isScreenSaver(front)) {
    RECT r{};
    const LONG_PTR style = GetWindowLongPtrW(front, GWL_STYLE);
    // A captioned, resizable window is judged by its client area in screen coordinates, so an
    // ordinary maximized window does not count as covering the screen; other windows are judged by
    // their whole rectangle.
    if ((style & WS_CAPTION) == WS_CAPTION && (style & WS_THICKFRAME)) {
      GetClientRect(front, &r);
      MapWindowPoints(front, nullptr, reinterpret_cast<POINT*>(&r), 2);
    } else {
      GetWindowRect(front, &r);
    }
    RECT both{};
    // The union equals the front rectangle only when that rectangle contains the whole primary
    // screen: on a 1920x1080 screen, {-8,-8,1928,1088} covers it and {0,0,1920,1040} does not.
    UnionRect(&both, &r, &screen);
    state.frontCoversScreen = EqualRect(&both, &r) != FALSE;
  }
  state.filterAllows = notificationFilterAllows();
  // screen starts at 0,0, so its right and bottom are the width and height that a window must
  // match.
  ScreenSearch search{screen.right, screen.bottom, false};
  EnumWindows(&findScreenSizedTopmost, reinterpret_cast<LPARAM>(&search));
  state.screenSizedTopmost = search.found;
  return state;
}

bool mayShowNotification() { return notificationAllowed(screenState()); }

bool mayShowShutdownPrompt() { return shutdownPromptAllowed(screenState()); }

POINT placeAboveTaskbar(int w, int h) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  RECT bar{};
  const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  // A taskbar that is not shown (or has no size) places nothing.
  const bool hasBar =
      taskbar && IsWindowVisible(taskbar) && GetWindowRect(taskbar, &bar) && !IsRectEmpty(&bar);
  // pixels is built even from an empty bar but is passed only when hasBar holds.
  const PixelRect pixels = toPixels(bar);
  const PixelPoint p = popupOrigin(width, height, hasBar ? &pixels : nullptr, w, h);
  return POINT{p.x, p.y};
}

bool PopupWindow::create(HWND owner, const PopupStyle& style) {
  WindowClassArgs wc;
  wc.name = kClassName;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DROPSHADOW;
  if (!registerClass(wc)) return false;
  owner_ = owner;
  style_ = style;
  CreateArgs args;
  args.className = kClassName;
  args.style = WS_POPUP;
  // Topmost so it stays above other windows; the tool-window style keeps it off the taskbar.
  args.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  args.x = args.y = 0;
  args.width = style.width;
  args.height = style.height;
  args.parent = owner;
  if (!Window::create(args)) return false;
  makeFonts();
  return true;
}

void PopupWindow::makeFonts() {
  // The popup appears on the screen with the taskbar: the system's scaling.
  dpi_ = systemDpi();
  titleFont_ = createPointFont(style_.titleFace, style_.titlePoints, style_.titleWeight, dpi_);
  textFont_ = createPointFont(style_.textFace, style_.textPoints, style_.textWeight, dpi_);
}

void PopupWindow::show(const std::wstring& title, const std::wstring& text, UINT command) {
  if (!hwnd() || !mayShowNotification()) return;
  // If the system scaling changed since the fonts were made, they are rebuilt before the new size
  // is worked out.
  if (systemDpi() != dpi_) makeFonts();
  title_ = title;
  text_ = text;
  command_ = command;
  const int w = scaleForDpi(style_.width, dpi_);
  const int h = scaleForDpi(style_.height, dpi_);
  const POINT at = placeAboveTaskbar(w, h);
  SetWindowPos(hwnd(), HWND_TOPMOST, at.x, at.y, w, h, SWP_NOACTIVATE);
  showing_ = true;
  // The timer includes the fade-in, so with displayMs 5000 the popup starts fading out 5700 ms
  // after show; showing again re-arms the same timer id.
  SetTimer(hwnd(), kHideTimer, style_.displayMs + kFadeMs, nullptr);
  // When the fade cannot run, the popup is shown plainly, still without activation.
  if (!AnimateWindow(hwnd(), kFadeMs, AW_BLEND)) ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void PopupWindow::onPaint(HDC dc, const RECT& client) {
  const Brush background(CreateSolidBrush(style_.background));
  FillRect(dc, &client, background.get());
  // The offsets are 96-DPI pixels scaled to dpi_: a title band from 3 to 23, a one-pixel rule at
  // 26 and the body from 32 down to the bottom margin.
  const int margin = scaleForDpi(6, dpi_);
  SetBkMode(dc, TRANSPARENT);
  {
    SelectObjectScope font(dc, titleFont_.get());
    SetTextColor(dc, style_.title);
    RECT r{margin, scaleForDpi(3, dpi_), client.right - margin, scaleForDpi(23, dpi_)};
    DrawTextW(dc, title_.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  const Brush line(CreateSolidBrush(style_.line));
  RECT separator{margin, scaleForDpi(26, dpi_), client.right - margin,
                 scaleForDpi(26, dpi_) + scaleForDpi(1, dpi_)};
  FillRect(dc, &separator, line.get());
  {
    SelectObjectScope font(dc, textFont_.get());
    SetTextColor(dc, style_.text);
    RECT r{margin, scaleForDpi(32, dpi_), client.right - margin, client.bottom - margin};
    // The body wraps at word breaks and may end in an ellipsis when the text does not fit in the
    // space left.
    DrawTextW(dc, text_.c_str(), -1, &r, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  // The frame around it all.
  const Brush frame(CreateSolidBrush(style_.line));
  FrameRect(dc, &client, frame.get());
}

bool PopupWindow::onTimerFired(UINT_PTR id) {
  if (id != kHideTimer) return false;
  // Killing the timer makes it fire once per show.
  KillTimer(hwnd(), kHideTimer);
  if (!AnimateWindow(hwnd(), kFadeMs, AW_BLEND | AW_HIDE)) ShowWindow(hwnd(), SW_HIDE);
  showing_ = false;
  return true;
}

LRESULT PopupWindow::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // A click skips the fade. Dropping the timer stops it from hiding the popup a second time,
      // and posting the command lets the owner handle it after this handler returns.
      KillTimer(hwnd(), kHideTimer);
      ShowWindow(hwnd(), SW_HIDE);
      showing_ = false;
      PostMessageW(owner_, command_, 0, 0);
      return 0;
    // Clicks never activate the popup, so the focus stays where it was.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_SETCURSOR: SetCursor(LoadCursorW(nullptr, IDC_HAND)); return TRUE;
  }
  return defaultProc(msg, wp, lp);
}

}  // namespace brevlin::ui
