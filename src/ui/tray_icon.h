// The main window's icon in the notification area: shown while the window
// is hidden to the tray, with its tool tip and its context menu (the first
// submenu of the menu resource; its first item is the default).
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "ui/win/gdi.h"

namespace brevlin::ui {

class TrayIcon {
 public:
  static constexpr UINT kId = 1;
  static constexpr UINT kCallbackMessage = WM_USER + 1;  // 1025

  TrayIcon() = default;
  // The icon leaves the notification area with its owner.
  ~TrayIcon() { hide(); }
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Nothing is shown yet.
  void prepare(HWND owner, int iconId, int menuId, std::wstring tip);
  // Adds the icon when it is not shown; removes it when it is.
  bool show();
  void hide();
  bool shown() const { return shown_; }
  // The notification area was made again (the shell restarted): a shown
  // icon is added again.
  void restore();
  // The context menu at the cursor; the chosen command comes to the owner
  // as WM_COMMAND. Greys the commands `available` refuses.
  void showMenu(bool (*available)(int32_t command));
  // A new DPI: the icon is loaded again in the size of that DPI.
  void dpiChanged();

 private:
  NOTIFYICONDATAW data(UINT flags) const;

  HWND owner_ = nullptr;
  int iconId_ = 0;
  int menuId_ = 0;
  std::wstring tip_;
  Icon icon_;
  bool shown_ = false;
};

}  // namespace brevlin::ui
