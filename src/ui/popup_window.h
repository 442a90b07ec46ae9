// Short notices in a small window that fades in above the taskbar and fades
// out again after its display time; a click hides it at once and posts its
// command to the owner. No notice appears while the user is busy with
// something full-screen (mayShowNotification), and every popup of the
// client sits above the taskbar (placeAboveTaskbar).
#pragma once

#include <windows.h>

#include <string>

#include "ui/frame_logic.h"
#include "ui/win/gdi.h"
#include "ui/win/window.h"

namespace brevlin::ui {

struct PopupStyle {
  const wchar_t* titleFace = L"Tahoma";
  int titlePoints = 12;
  int titleWeight = FW_BOLD;
  const wchar_t* textFace = L"Tahoma";
  int textPoints = 10;
  int textWeight = FW_NORMAL;
  COLORREF background = RGB(255, 255, 255);
  COLORREF title = RGB(0, 0, 0);
  COLORREF text = RGB(0, 0, 0);
  COLORREF line = RGB(0, 0, 0);
  int width = 200;  // at 96 DPI
  int height = 80;
  UINT displayMs = 0;
};

// The optional filter library's say: loaded at start-up on a workstation
// of Windows 6 or later from the program's folder; without it (or when its
// "getstate" export is missing) popups are allowed.
void loadNotificationFilter();
void unloadNotificationFilter();
bool notificationFilterAllows();

// What the screen looks like now (frame_logic's ScreenState).
ScreenState screenState();
// No screen saver, no full-screen window in front, the filter agrees, and
// no topmost window of exactly the screen's size.
bool mayShowNotification();
// The same without the screen saver: the shutdown prompt.
bool mayShowShutdownPrompt();
// The top-left corner for a popup of w x h above the taskbar.
POINT placeAboveTaskbar(int w, int h);

class PopupWindow : public Window {
 public:
  static constexpr UINT kFadeMs = 700;

  PopupWindow() : Window(Paint::kOffScreen) {}
  ~PopupWindow() override { destroy(); }
  bool create(HWND owner, const PopupStyle& style);
  // Nothing happens when the window does not exist or the suppression test
  // fails (the notice is lost).
  void show(const std::wstring& title, const std::wstring& text, UINT command);
  bool showing() const { return showing_; }

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void onPaint(HDC dc, const RECT& client) override;
  bool onTimerFired(UINT_PTR id) override;

 private:
  void makeFonts();

  HWND owner_ = nullptr;
  PopupStyle style_;
  Font titleFont_;
  Font textFont_;
  std::wstring title_;
  std::wstring text_;
  UINT command_ = 0;
  bool showing_ = false;
  int dpi_ = 96;
};

}  // namespace brevlin::ui
