/*
 * Divides its client area between two child panes and lets the mouse move the bar between them.
 * position_ holds the anchored pane's size in pixels. It is -1 until the first layout with a real
 * size derives it from proportion_. Every setter stores its value and calls layout, which clamps
 * the position and places both panes in one deferred batch.
 */
#include "ui/splitter.h"

#include <algorithm>

#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClassName[] = L"BrevlinSplitter";
constexpr int kBarWidth = 4;  // at 96 DPI

}  // namespace

bool Splitter::create(HWND parent, Bar bar, Anchor anchor) {
  WindowClassArgs wc;
  wc.name = kClassName;
  // The class background paints the gap that the bar leaves between the panes.
  wc.background = GetSysColorBrush(COLOR_WINDOW);
  if (!registerClass(wc)) return false;
  bar_ = bar;
  anchor_ = anchor;
  CreateArgs args;
  args.className = kClassName;
  args.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  args.x = args.y = 0;
  args.width = args.height = 0;
  args.parent = parent;
  return Window::create(args) != nullptr;
}

void Splitter::setPanes(HWND first, HWND second) {
  first_ = first;
  second_ = second;
  layout();
}

void Splitter::setPosition(int pixels) {
  position_ = pixels;
  layout();
}

void Splitter::setProportion(int percent) {
  proportion_ = std::clamp(percent, 0, 100);
  // -1 makes the next layout derive the position from the new share.
  position_ = -1;
  layout();
}

void Splitter::showPanes(bool first, bool second) {
  showFirst_ = first;
  showSecond_ = second;
  layout();
}

void Splitter::rescale(int fromDpi, int toDpi) {
  // Only a position already set is scaled; -1 keeps waiting for the proportion.
  if (position_ >= 0) position_ = rescaleForDpi(position_, fromDpi, toDpi);
  layout();
}

int Splitter::extent() const {
  RECT r{};
  if (hwnd()) GetClientRect(hwnd(), &r);
  return bar_ == Bar::kVertical ? r.right : r.bottom;
}

int Splitter::barWidth() const { return scaled(hwnd(), kBarWidth); }

int Splitter::clamp(int position) const {
  const int room = extent() - barWidth();
  // On a small splitter the minimum shrinks to half the room. With a bar 4 pixels wide and a
  // scaled minimum of 60, an extent of 300 gives room 296 and a range of 60 to 236; an extent of
  // 100 gives room 96, minimum 48 and the single value 48.
  const int minimum = std::min(scaled(hwnd(), minimum96_), std::max(room / 2, 0));
  return std::clamp(position, minimum, std::max(room - minimum, minimum));
}

int Splitter::firstSize() const {
  const int room = extent() - barWidth();
  // When the second pane is anchored, the position is that pane's size: room 296 and position 80
  // give a first pane of 216, the bar at 216 to 219 and the second pane from 220.
  return anchor_ == Anchor::kFirst ? position_ : room - position_;
}

bool Splitter::onBar(int x, int y) const {
  if (!showFirst_ || !showSecond_) return false;
  const int at = bar_ == Bar::kVertical ? x : y;
  const int start = firstSize();
  return at >= start && at < start + barWidth();
}

void Splitter::layout() {
  if (!hwnd()) return;
  RECT r{};
  GetClientRect(hwnd(), &r);
  // Until the splitter has a real size nothing is placed, so a -1 position keeps waiting instead
  // of being fixed against zero room.
  if (r.right <= 0 || r.bottom <= 0) return;
  const int room = extent() - barWidth();
  if (position_ < 0) {
    const int firstShare = room * proportion_ / 100;
    position_ = anchor_ == Anchor::kFirst ? firstShare : room - firstShare;
  }
  position_ = clamp(position_);
  const bool both = showFirst_ && showSecond_;
  HDWP batch = BeginDeferWindowPos(2);
  auto place = [&](HWND pane, bool shown, RECT where) {
    if (!pane) return;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    // A null batch means deferring failed, and each pane is then moved at once instead.
    if (batch)
      batch = DeferWindowPos(batch, pane, nullptr, where.left, where.top, where.right - where.left,
                             where.bottom - where.top, flags);
    else
      SetWindowPos(pane, nullptr, where.left, where.top, where.right - where.left, where.bottom - where.top,
                   flags);
  };
  if (!both) {
    // With one pane hidden, the shown one fills the client area and the hidden one gets an empty
    // rectangle and is hidden.
    place(first_, showFirst_, showFirst_ ? r : RECT{});
    place(second_, showSecond_, showSecond_ ? r : RECT{});
  } else {
    const int split = firstSize();
    const int bar = barWidth();
    RECT a = r, b = r;
    if (bar_ == Bar::kVertical) {
      a.right = split;
      b.left = split + bar;
    } else {
      a.bottom = split;
      b.top = split + bar;
    }
    place(first_, true, a);
    place(second_, true, b);
  }
  if (batch) EndDeferWindowPos(batch);
}

bool Splitter::onSize(int, int) {
  layout();
  return true;
}

LRESULT Splitter::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(hwnd(), &p);
      // wp names the window under the cursor, so only the splitter itself, not a pane, gets the
      // resize cursor, and always does while dragging.
      if (reinterpret_cast<HWND>(wp) == hwnd() && (dragging_ || onBar(p.x, p.y))) {
        SetCursor(LoadCursorW(nullptr, bar_ == Bar::kVertical ? IDC_SIZEWE : IDC_SIZENS));
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      const int x = static_cast<short>(LOWORD(lp));
      const int y = static_cast<short>(HIWORD(lp));
      if (!onBar(x, y)) break;
      dragging_ = true;
      // The grab point's offset inside the bar keeps the bar from jumping to the pointer.
      dragOffset_ = (bar_ == Bar::kVertical ? x : y) - firstSize();
      SetCapture(hwnd());
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!dragging_) break;
      const int at =
          (bar_ == Bar::kVertical ? static_cast<short>(LOWORD(lp)) : static_cast<short>(HIWORD(lp))) -
          dragOffset_;
      const int room = extent() - barWidth();
      // The pointer's place is turned back into the anchored pane's size and then clamped.
      const int wanted = anchor_ == Anchor::kFirst ? at : room - at;
      if (clamp(wanted) != position_) {
        position_ = clamp(wanted);
        layout();
        // Repaints the splitter during the drag instead of waiting until the message queue is
        // empty.
        UpdateWindow(hwnd());
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (dragging_) {
        dragging_ = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED: dragging_ = false; return 0;
    // What the panes tell their parent reaches the window that holds the
    // splitter.
    case WM_COMMAND:
    case WM_NOTIFY: return SendMessageW(GetParent(hwnd()), msg, wp, lp);
  }
  return defaultProc(msg, wp, lp);
}

}  // namespace brevlin::ui
