#include "ui/win/dialog.h"

namespace brevlin::ui {

namespace {

HINSTANCE moduleOr(HINSTANCE instance) { return instance ? instance : GetModuleHandleW(nullptr); }

}  // namespace

void centreOnOwner(HWND window) {
  RECT own{};
  GetWindowRect(window, &own);
  const HWND owner = GetWindow(window, GW_OWNER);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  RECT around = work;
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  const LONG w = own.right - own.left;
  const LONG h = own.bottom - own.top;
  LONG x = around.left + (around.right - around.left - w) / 2;
  LONG y = around.top + (around.bottom - around.top - h) / 2;
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Dialog::centre() { centreOnOwner(hwnd_); }

Dialog::~Dialog() {
  if (!hwnd_) return;
  SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

HWND Dialog::createModeless(int templateId, HWND owner, HINSTANCE instance) {
  if (hwnd_) return nullptr;
  kind_ = Kind::kModeless;
  const HWND hwnd = CreateDialogParamW(moduleOr(instance), MAKEINTRESOURCEW(templateId), owner,
                                       &Dialog::procedure, reinterpret_cast<LPARAM>(this));
  // A dialog that destroyed itself in WM_INITDIALOG has cleared hwnd_.
  if (!hwnd || !hwnd_) {
    hwnd_ = nullptr;
    return nullptr;
  }
  return hwnd;
}

INT_PTR Dialog::runModal(int templateId, HWND owner, HINSTANCE instance) {
  if (hwnd_) return -1;
  kind_ = Kind::kModal;
  const INT_PTR code = DialogBoxParamW(moduleOr(instance), MAKEINTRESOURCEW(templateId), owner,
                                       &Dialog::procedure, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  return code;
}

PROPSHEETPAGEW Dialog::page(int templateId, HINSTANCE instance) {
  kind_ = Kind::kPage;
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_DEFAULT;
  page.hInstance = moduleOr(instance);
  page.pszTemplate = MAKEINTRESOURCEW(templateId);
  page.pfnDlgProc = &Dialog::pageProcedure;
  page.lParam = reinterpret_cast<LPARAM>(this);
  return page;
}

// A page's WM_INITDIALOG carries the sheet's copy of its PROPSHEETPAGE, whose
// lParam is the object; from there on it is a dialog like the others.
INT_PTR CALLBACK Dialog::pageProcedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
    lp = page ? page->lParam : 0;
  }
  return procedure(hwnd, msg, wp, lp);
}

INT_PTR CALLBACK Dialog::procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Dialog* self = nullptr;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lp);
    if (self) {
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    }
  } else {
    self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  // Before WM_INITDIALOG (WM_SETFONT) and after WM_NCDESTROY.
  if (!self) return FALSE;

  INT_PTR result = FALSE;
  try {
    result = msg == WM_INITDIALOG ? (self->onInit() ? TRUE : FALSE) : self->onMessage(msg, wp, lp);
  } catch (...) {
    // Nothing unwinds through the system's frames.
    self->onException(msg);
    result = FALSE;
    if (msg == WM_INITDIALOG) {
      // A page belongs to its sheet, which goes on with the other pages.
      if (self->kind_ == Kind::kModal)
        EndDialog(hwnd, -1);
      else if (self->kind_ == Kind::kModeless)
        DestroyWindow(hwnd);
    }
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

}  // namespace brevlin::ui
