#include "ui/border_window.h"

#include "ui/win/dpi.h"
#include "ui/win/gdi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClass[] = L"BrevlinBorderWindow";
constexpr int kCorner = 8;  // the rounded corners' size, and the child's margin
#ifndef WM_DPICHANGED_AFTERPARENT
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif

}  // namespace

BorderWindow::~BorderWindow() { destroy(); }

HWND BorderWindow::create(HWND parent, int id) {
  if (!registerClass({.name = kClass, .style = 0})) return nullptr;
  return createChild(kClass, parent, id, false);
}

void BorderWindow::setChild(HWND child) {
  child_ = child;
  layout();
}

void BorderWindow::setColors(COLORREF background, COLORREF fill, COLORREF frame) {
  background_ = background;
  fill_ = fill;
  frame_ = frame;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

void BorderWindow::layout() {
  if (!hwnd() || !child_) return;
  RECT r;
  GetClientRect(hwnd(), &r);
  const int margin = scaled(hwnd(), kCorner);
  const int width = r.right - 2 * margin;
  const int height = r.bottom - 2 * margin;
  MoveWindow(child_, margin, margin, width > 0 ? width : 0, height > 0 ? height : 0, TRUE);
}

void BorderWindow::onPaint(HDC dc, const RECT& r) {
  Brush background(CreateSolidBrush(background_));
  FillRect(dc, &r, background.get());
  Brush fill(CreateSolidBrush(fill_));
  Pen frame(CreatePen(PS_SOLID, 1, frame_));
  SelectObjectScope brush(dc, fill.get());
  SelectObjectScope pen(dc, frame.get());
  const int corner = scaled(hwnd(), kCorner);
  RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
}

bool BorderWindow::onSize(int, int) {
  layout();
  InvalidateRect(hwnd(), nullptr, TRUE);
  return true;
}

LRESULT BorderWindow::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DPICHANGED_AFTERPARENT: onSize(0, 0); return 0;
    case WM_NOTIFY:
    case WM_COMMAND:
      // The child's notifications and commands belong to whoever holds the panel.
      return SendMessageW(GetParent(hwnd()), msg, wp, lp);
    case WM_SETFOCUS:
      if (child_) SetFocus(child_);
      return 0;
    default: return defaultProc(msg, wp, lp);
  }
}

}  // namespace brevlin::ui
