/*
 * Draws a row of image buttons and separators from one bitmap grid and turns mouse clicks into
 * WM_COMMAND messages to the parent. create copies the items into Button records and calls
 * dpiChanged, which loads the grid at the window's DPI, works out the cell size and runs layout.
 * layout takes each button's rectangle from toolbarLayout and rebuilds the tool tips from them.
 * Mouse handling keeps two indexes, hot_ and pressed_, which onPaint reads to pick each button's
 * grid column; redraw repaints only the rectangles that change.
 */
#include "ui/simple_toolbar.h"

#include <commctrl.h>

#include "ui/ui_text.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClassName[] = L"BrevlinToolbar";
constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kSeparator = RGB(126, 136, 128);
constexpr COLORREF kBottomLine = RGB(222, 226, 232);
constexpr int kSeparatorInset = 8;  // short of the top and the bottom

RECT toRect(const PixelRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool SimpleToolbar::create(HWND parent, int controlId, const std::vector<ToolbarItem>& items, int bitmapId) {
  WindowClassArgs wc;
  wc.name = kClassName;
  wc.style = CS_DBLCLKS;
  if (!registerClass(wc)) return false;
  buttons_.clear();
  for (const ToolbarItem& item : items) {
    Button b;
    b.item = item;
    buttons_.push_back(b);
  }
  bitmapId_ = bitmapId;
  RECT client{};
  GetClientRect(parent, &client);
  CreateArgs args;
  args.className = kClassName;
  args.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  args.x = 0;
  args.y = 0;
  args.width = client.right;
  args.height = scaled(parent, kToolbarHeight);
  args.parent = parent;
  args.menuOrId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId));
  if (!Window::create(args)) return false;
  // The tip window must exist before dpiChanged runs, because its layout registers one tool per
  // button.
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  dpiChanged();
  return true;
}

int SimpleToolbar::height() const { return scaleForDpi(kToolbarHeight, dpi_); }

void SimpleToolbar::dpiChanged() {
  dpi_ = windowDpi(hwnd());
  grid_ = loadScaledBitmap(bitmapId_, dpi_);
  BITMAP info{};
  // The grid has four columns, so its width over 4 is the cell size: a grid 96 pixels wide gives
  // 24. A failed load, or a grid that toolbarImageCount rejects, leaves 0, and onPaint then draws
  // no images.
  cell_ = grid_ && GetObjectW(grid_.get(), sizeof info, &info) &&
                  toolbarImageCount(info.bmWidth, info.bmHeight) > 0
              ? info.bmWidth / 4
              : 0;
  layout();
}

int SimpleToolbar::find(int command) const {
  // The first button with the command wins; the result is -1 when no button has it.
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].item.command == command) return static_cast<int>(i);
  return -1;
}

bool SimpleToolbar::isEnabled(int command) const {
  const int i = find(command);
  return i >= 0 && buttons_[static_cast<size_t>(i)].enabled;
}

bool SimpleToolbar::isVisible(int command) const {
  const int i = find(command);
  return i >= 0 && buttons_[static_cast<size_t>(i)].visible;
}

void SimpleToolbar::setEnabled(int command, bool enabled) {
  const int i = find(command);
  if (i < 0 || buttons_[static_cast<size_t>(i)].enabled == enabled) return;
  buttons_[static_cast<size_t>(i)].enabled = enabled;
  // Disabling the pressed button cancels the press. pressed_ is cleared before ReleaseCapture, so
  // the WM_CAPTURECHANGED that follows finds nothing to redraw.
  if (!enabled && pressed_ == i) {
    pressed_ = -1;
    if (GetCapture() == hwnd()) ReleaseCapture();
  }
  redraw(i);
}

void SimpleToolbar::setVisible(int command, bool visible) {
  const int i = find(command);
  if (i < 0 || buttons_[static_cast<size_t>(i)].visible == visible) return;
  buttons_[static_cast<size_t>(i)].visible = visible;
  // Any index that pointed at this button is dropped, and the whole bar is laid out again because
  // its rectangle comes from the full layout.
  if (hot_ == i) hot_ = -1;
  if (pressed_ == i) pressed_ = -1;
  layout();
}

void SimpleToolbar::layout() {
  std::vector<ToolbarItem> items;
  std::vector<bool> visible;
  for (const Button& b : buttons_) {
    items.push_back(b.item);
    visible.push_back(b.visible);
  }
  const std::vector<PixelRect> rects =
      toolbarLayout(items, visible, height(), scaleForDpi(kToolbarButtonWidth, dpi_),
                    scaleForDpi(kToolbarSeparatorWidth, dpi_), scaleForDpi(kToolbarLeftMargin, dpi_));
  // Relies on toolbarLayout returning one rectangle per item, in the same order.
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i].rect = rects[i];
  updateTips();
  if (hwnd()) InvalidateRect(hwnd(), nullptr, FALSE);
}

void SimpleToolbar::updateTips() {
  if (!tips_) return;
  // One tool per shown button, named by its command.
  while (SendMessageW(tips_, TTM_GETTOOLCOUNT, 0, 0) > 0) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    if (!SendMessageW(tips_, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&ti))) break;
    SendMessageW(tips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  for (const Button& b : buttons_) {
    // Separators (command 0) and buttons left with a default PixelRect get no tip; a tip's text is
    // the UI string for its command id.
    if (b.item.command == 0 || b.rect == PixelRect{}) continue;
    std::wstring tip = text(static_cast<unsigned>(b.item.command));
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = hwnd();
    ti.uId = static_cast<UINT_PTR>(b.item.command);
    ti.rect = toRect(b.rect);
    ti.lpszText = tip.data();
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

// Separators and hidden buttons are never hit; each rectangle is half-open, so a point on its
// right or bottom edge falls outside it.
int SimpleToolbar::hit(int x, int y) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Button& b = buttons_[i];
    if (!b.visible || b.item.command == 0) continue;
    if (x >= b.rect.left && x < b.rect.right && y >= b.rect.top && y < b.rect.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

void SimpleToolbar::redraw(int index) {
  // -1 is ignored, so setHot can pass an empty hot_ through.
  if (index < 0 || !hwnd()) return;
  const RECT r = toRect(buttons_[static_cast<size_t>(index)].rect);
  InvalidateRect(hwnd(), &r, FALSE);
}

void SimpleToolbar::setHot(int index) {
  if (index == hot_) return;
  redraw(hot_);
  hot_ = index;
  redraw(hot_);
}

void SimpleToolbar::onPaint(HDC dc, const RECT& client) {
  const Brush background(CreateSolidBrush(kBackground));
  FillRect(dc, &client, background.get());
  const Brush line(CreateSolidBrush(kBottomLine));
  RECT bottom{0, client.bottom - scaleForDpi(1, dpi_), client.right, client.bottom};
  FillRect(dc, &bottom, line.get());

  MemoryDc source(CreateCompatibleDC(dc));
  SelectObjectScope gridScope(source.get(), grid_.get());
  // HALFTONE scales more smoothly when the cell and target sizes differ; the brush origin is reset
  // after choosing it, as that mode requires.
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  const int target = scaleForDpi(kToolbarCell, dpi_);
  const Brush separator(CreateSolidBrush(kSeparator));
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Button& b = buttons_[i];
    if (!b.visible || b.rect == PixelRect{}) continue;
    if (b.item.command == 0) {
      // A separator is two scaled one-pixel columns on either side of its middle, kept
      // kSeparatorInset short of the top and bottom.
      const int mid = (b.rect.left + b.rect.right) / 2;
      const int inset = scaleForDpi(kSeparatorInset, dpi_);
      const int width = scaleForDpi(1, dpi_);
      RECT first{mid - width, b.rect.top + inset, mid, b.rect.bottom - inset};
      RECT second{mid, b.rect.top + inset, mid + width, b.rect.bottom - inset};
      FillRect(dc, &first, separator.get());
      FillRect(dc, &second, separator.get());
      continue;
    }
    if (cell_ <= 0 || b.item.image < 0) continue;
    // Disabled wins; pressed needs the pointer still over the pressed button, and hot needs no
    // other button pressed. Pressing button 2 and dragging onto 3 gives pressed_ 2 and hot_ 3, so
    // both draw normal.
    Column column = kNormal;
    if (!b.enabled)
      column = kDisabled;
    else if (pressed_ == static_cast<int>(i) && hot_ == static_cast<int>(i))
      column = kPressed;
    else if (hot_ == static_cast<int>(i) && (pressed_ < 0 || pressed_ == static_cast<int>(i)))
      column = kHot;
    const int x = b.rect.left + (b.rect.right - b.rect.left - target) / 2;
    const int y = b.rect.top + (b.rect.bottom - b.rect.top - target) / 2;
    // The column picks the grid x and the image picks the row: with a 24-pixel cell, image 2 drawn
    // hot is read from (48, 48).
    const int sx = column * cell_;
    const int sy = b.item.image * cell_;
    if (target == cell_)
      BitBlt(dc, x, y, target, target, source.get(), sx, sy, SRCCOPY);
    else
      StretchBlt(dc, x, y, target, target, source.get(), sx, sy, cell_, cell_, SRCCOPY);
  }
}

bool SimpleToolbar::onSize(int, int) {
  InvalidateRect(hwnd(), nullptr, FALSE);
  return true;
}

LRESULT SimpleToolbar::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE: {
      // Leave tracking is requested once each time the mouse enters, so WM_MOUSELEAVE arrives and
      // clears the hot button.
      if (!tracking_) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd(), 0};
        tracking_ = TrackMouseEvent(&tme) != FALSE;
      }
      const int i = hit(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      setHot(i >= 0 && buttons_[static_cast<size_t>(i)].enabled ? i : -1);
      return 0;
    }
    case WM_MOUSELEAVE:
      tracking_ = false;
      // While a button is held, its hot state stays, so the press keeps drawing until release.
      if (pressed_ < 0) setHot(-1);
      return 0;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS, the second of two quick clicks arrives as a double click; treating it as a
    // press keeps fast repeated clicks working.
    case WM_LBUTTONDBLCLK: {
      const int i = hit(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      if (i < 0 || !buttons_[static_cast<size_t>(i)].enabled) return 0;
      pressed_ = i;
      hot_ = i;
      SetCapture(hwnd());
      redraw(i);
      return 0;
    }
    case WM_LBUTTONUP: {
      const int pressed = pressed_;
      const int i = hit(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      pressed_ = -1;
      if (GetCapture() == hwnd()) ReleaseCapture();
      redraw(pressed);
      // The command is sent only when the release is over the same enabled button that was
      // pressed; lParam carries the toolbar's handle and the notification code is 0.
      if (pressed >= 0 && pressed == i && buttons_[static_cast<size_t>(i)].enabled) {
        const int command = buttons_[static_cast<size_t>(i)].item.command;
        SendMessageW(GetParent(hwnd()), WM_COMMAND, MAKEWPARAM(command, 0), reinterpret_cast<LPARAM>(hwnd()));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing capture to another window cancels the press without sending a command.
      if (pressed_ >= 0) {
        redraw(pressed_);
        pressed_ = -1;
      }
      return 0;
  }
  return defaultProc(msg, wp, lp);
}

}  // namespace brevlin::ui
