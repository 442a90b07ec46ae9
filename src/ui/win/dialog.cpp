#include "ui/win/dialog.h"

namespace brevlin::ui {

namespace {

HINSTANCE moduleOr(HINSTANCE instance) { return instance ? instance : GetModuleHandleW(nullptr); }

}  // namespace

Dialog::~Dialog() {
  if (!hwnd_) return;
  SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

HWND Dialog::createModeless(int templateId, HWND owner, HINSTANCE instance) {
  if (hwnd_) return nullptr;
  modal_ = false;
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
  modal_ = true;
  const INT_PTR code = DialogBoxParamW(moduleOr(instance), MAKEINTRESOURCEW(templateId), owner,
                                       &Dialog::procedure, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  return code;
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
      if (self->modal_)
        EndDialog(hwnd, -1);
      else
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
