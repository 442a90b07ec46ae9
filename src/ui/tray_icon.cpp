#include "ui/tray_icon.h"

#include <shellapi.h>

#include <cstddef>

#include "ui/ui_text.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

// The notification record as the system has known it since Windows XP:
// without the balloon icon (952 bytes in the 32-bit program).
constexpr DWORD kDataSize = offsetof(NOTIFYICONDATAW, hBalloonIcon);
static_assert(sizeof(void*) != 4 || kDataSize == 952, "the tray record of the 32-bit client");

}  // namespace

void TrayIcon::prepare(HWND owner, int iconId, int menuId, std::wstring tip) {
  owner_ = owner;
  iconId_ = iconId;
  menuId_ = menuId;
  tip_ = std::move(tip);
  dpiChanged();
}

void TrayIcon::dpiChanged() {
  const int dpi = owner_ ? windowDpi(owner_) : systemDpi();
  icon_ = loadIcon(iconId_, scaleForDpi(16, dpi));
  if (shown_) {
    NOTIFYICONDATAW d = data(NIF_ICON);
    Shell_NotifyIconW(NIM_MODIFY, &d);
  }
}

NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
  NOTIFYICONDATAW d{};
  d.cbSize = kDataSize;
  d.hWnd = owner_;
  d.uID = kId;
  d.uFlags = flags;
  d.uCallbackMessage = kCallbackMessage;
  d.hIcon = icon_.get();
  lstrcpynW(d.szTip, tip_.c_str(), ARRAYSIZE(d.szTip));
  return d;
}

bool TrayIcon::show() {
  if (shown_ || !owner_) return shown_;
  NOTIFYICONDATAW d = data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  shown_ = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
  return shown_;
}

void TrayIcon::hide() {
  if (!shown_) return;
  NOTIFYICONDATAW d = data(0);
  Shell_NotifyIconW(NIM_DELETE, &d);
  shown_ = false;
}

void TrayIcon::restore() {
  if (!shown_) return;
  shown_ = false;
  show();
}

void TrayIcon::showMenu(bool (*available)(int32_t command)) {
  Menu menu(LoadMenuW(resourceInstance(), MAKEINTRESOURCEW(menuId_)));
  const HMENU popup = menu ? GetSubMenu(menu.get(), 0) : nullptr;
  if (!popup) return;
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only when the owner is
  // the foreground window.
  SetForegroundWindow(owner_);
  SetMenuDefaultItem(popup, 0, TRUE);
  for (int i = 0, n = GetMenuItemCount(popup); i < n; ++i) {
    const UINT id = GetMenuItemID(popup, i);
    if (available && id != 0 && id != static_cast<UINT>(-1) && !available(static_cast<int32_t>(id)))
      EnableMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_GRAYED);
  }
  TrackPopupMenu(popup, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, owner_, nullptr);
  PostMessageW(owner_, WM_NULL, 0, 0);
}

}  // namespace brevlin::ui
