// A panel with a rounded frame around one child window: the client area in
// the background colour, a rounded rectangle (8 pixel corners) in the fill
// colour with a one-pixel frame, and the child inside with an 8 pixel margin
// (both scaled to the window's DPI).
//
// The child is created with the panel as its parent, then handed over:
//   border.create(splitter);  view.create(border.hwnd());  border.setChild(view.hwnd());
#pragma once

#include <windows.h>

#include "ui/win/window.h"

namespace brevlin::ui {

class BorderWindow : public Window {
 public:
  BorderWindow() : Window(Paint::kOffScreen) {}
  ~BorderWindow() override;

  HWND create(HWND parent, int id = 0);

  // The window kept inside; null for none. Sized at once.
  void setChild(HWND child);
  HWND child() const { return child_; }
  // The main window's panels: white inside, a light grey frame.
  void setColors(COLORREF background, COLORREF fill, COLORREF frame);

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void onPaint(HDC dc, const RECT& client) override;
  bool onSize(int width, int height) override;

 private:
  void layout();

  HWND child_ = nullptr;
  COLORREF background_ = RGB(255, 255, 255);
  COLORREF fill_ = RGB(255, 255, 255);
  COLORREF frame_ = RGB(210, 210, 210);
};

}  // namespace brevlin::ui
