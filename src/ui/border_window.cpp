#include "ui/border_window.h"

namespace brevlin::ui {

BorderWindow::~BorderWindow() { destroy(); }

HWND BorderWindow::create(HWND, int) { return nullptr; }

void BorderWindow::setChild(HWND child) { child_ = child; }

void BorderWindow::setColors(COLORREF background, COLORREF fill, COLORREF frame) {
  background_ = background;
  fill_ = fill;
  frame_ = frame;
}

LRESULT BorderWindow::onMessage(UINT msg, WPARAM wp, LPARAM lp) { return defaultProc(msg, wp, lp); }

}  // namespace brevlin::ui
