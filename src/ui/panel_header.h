// A single line (or a few lines) of text on a plain background: its own
// font, text colour and DrawText format, 2 pixels in from the left and
// right. The text is also the window's text (GetWindowText reads it).
#pragma once

#include <windows.h>

#include <string>

#include "ui/win/gdi.h"
#include "ui/win/window.h"

namespace brevlin::ui {

class PanelHeader : public Window {
 public:
  PanelHeader() : Window(Paint::kOffScreen) {}
  ~PanelHeader() override;

  HWND create(HWND parent, int id = 0);

  void setText(const std::u16string& text);
  const std::u16string& text() const { return text_; }
  void setColors(COLORREF background, COLORREF text);
  // `points` at the window's DPI, made again when the DPI changes; weight
  // 400 normal, 700 bold.
  void setFont(const wchar_t* face, int points, int weight = FW_NORMAL);
  // DrawText flags; DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS at first.
  void setFormat(UINT format);

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void onPaint(HDC dc, const RECT& client) override;
  bool onSize(int width, int height) override;

 private:
  void makeFont();

  std::u16string text_;
  COLORREF background_ = RGB(255, 255, 255);
  COLORREF color_ = RGB(0, 0, 0);
  UINT format_ = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
  std::wstring face_ = L"Tahoma";
  int points_ = 10;
  int weight_ = FW_NORMAL;
  Font font_;
};

}  // namespace brevlin::ui
