/*
 * Draws a child window's text on a solid background with its own font, colour and DrawText flags.
 * Each setter stores its value and, once the window exists, invalidates it so onPaint draws the
 * change. Settings made before create are kept, and create uses them when it builds the font. The
 * font is rebuilt at the window's DPI on creation, on setFont and when the parent's DPI changes.
 */
#include "ui/panel_header.h"

#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClass[] = L"BrevlinPanelHeader";
constexpr int kInset = 2;
#ifndef WM_DPICHANGED_AFTERPARENT
// Defined here only where windows.h lacks the message, so onMessage can still match it.
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif

// Reinterprets the UTF-16 buffer as wchar_t, which is also 16 bits on Windows, so the text passes
// to the W functions without conversion.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

PanelHeader::~PanelHeader() { destroy(); }

HWND PanelHeader::create(HWND parent, int id) {
  if (!registerClass({.name = kClass})) return nullptr;
  CreateArgs args;
  args.className = kClass;
  args.title = wide(text_);
  args.style = WS_CHILD | WS_VISIBLE;
  args.x = args.y = args.width = args.height = 0;
  args.parent = parent;
  args.menuOrId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
  const HWND hwnd = Window::create(args);
  if (hwnd) makeFont();
  return hwnd;
}

void PanelHeader::setText(const std::u16string& text) {
  text_ = text;
  if (!hwnd()) return;
  SetWindowTextW(hwnd(), wide(text_));
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void PanelHeader::setColors(COLORREF background, COLORREF text) {
  background_ = background;
  color_ = text;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

void PanelHeader::setFont(const wchar_t* face, int points, int weight) {
  face_ = face;
  points_ = points;
  weight_ = weight;
  makeFont();
}

void PanelHeader::setFormat(UINT format) {
  format_ = format;
  if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
}

// Without a window there is no DPI to build at, so nothing happens; create calls this again once
// the window exists.
void PanelHeader::makeFont() {
  if (!hwnd()) return;
  font_ = createPointFont(face_.c_str(), points_, weight_, windowDpi(hwnd()));
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void PanelHeader::onPaint(HDC dc, const RECT& client) {
  RECT r = client;
  Brush background(CreateSolidBrush(background_));
  FillRect(dc, &r, background.get());
  const int inset = scaled(hwnd(), kInset);
  r.left += inset;
  r.right -= inset;
  SelectObjectScope font(dc, font_ ? static_cast<HGDIOBJ>(font_.get()) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color_);
  DrawTextW(dc, wide(text_), static_cast<int>(text_.size()), &r, format_);
}

bool PanelHeader::onSize(int, int) {
  InvalidateRect(hwnd(), nullptr, TRUE);
  return true;
}

LRESULT PanelHeader::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DPICHANGED_AFTERPARENT: makeFont(); return 0;
    default: return defaultProc(msg, wp, lp);
  }
}

}  // namespace brevlin::ui
