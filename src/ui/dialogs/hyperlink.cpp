/*
 * Turns a static placeholder of a dialog into a link window. replace registers the class and
 * creates the window over the placeholder's rectangle. The window keeps the placeholder's visible,
 * disabled and group styles and its tab place, and gets an underlined copy of the dialog's font.
 * onPaint draws the label in that font, greyed when the link is disabled, with a focus rectangle
 * when it has the focus. onMessage opens the address on input and repaints when the focus or the
 * enabled state changes.
 */
#include "ui/dialogs/hyperlink.h"

#include <algorithm>

#include "platform/process.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClassName[] = L"BrevlinHyperlink";
constexpr COLORREF kLinkColour = RGB(0, 102, 204);

std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

bool CHyperLinkEx::replace(HWND dialog, int id, std::u16string label, std::u16string address) {
  const HWND placeholder = GetDlgItem(dialog, id);
  // A link that already has a window returns false before anything is changed.
  if (!placeholder || hwnd()) return false;
  WindowClassArgs wc;
  wc.name = kClassName;
  wc.cursor = LoadCursorW(nullptr, IDC_HAND);
  if (!registerClass(wc)) return false;
  RECT r{};
  GetWindowRect(placeholder, &r);
  // The placeholder's two screen corners become dialog client coordinates, so the link is created
  // exactly where the placeholder was.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  const DWORD style = (static_cast<DWORD>(GetWindowLongPtrW(placeholder, GWL_STYLE)) &
                       (WS_VISIBLE | WS_DISABLED | WS_GROUP)) |
                      WS_CHILD | WS_TABSTOP;
  label_ = std::move(label);
  address_ = std::move(address);
  const std::wstring title = wide(label_);
  CreateArgs args;
  args.className = kClassName;
  args.title = title.c_str();
  args.style = style;
  args.x = r.left;
  args.y = r.top;
  args.width = r.right - r.left;
  args.height = r.bottom - r.top;
  args.parent = dialog;
  args.menuOrId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
  if (!create(args)) return false;
  // The link keeps the placeholder's place in the tab order.
  SetWindowPos(hwnd(), placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The placeholder is destroyed only once the link exists and has taken its tab place; a failed
  // create leaves it as it was.
  DestroyWindow(placeholder);
  LOGFONTW lf{};
  const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  // If GetObjectW fails, font_ stays empty and onPaint falls back to the stock GUI font.
  if (GetObjectW(dialogFont ? static_cast<HGDIOBJ>(dialogFont) : GetStockObject(DEFAULT_GUI_FONT), sizeof lf,
                 &lf)) {
    lf.lfUnderline = TRUE;
    font_ = Font(CreateFontIndirectW(&lf));
  }
  return true;
}

void CHyperLinkEx::open() { platform::openLink(address_); }

void CHyperLinkEx::onPaint(HDC dc, const RECT& client) {
  // The dialog's own background (white in the about box, the face colour elsewhere).
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(hwnd()), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(hwnd())));
  FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  SelectObjectScope font(dc, font_ ? static_cast<HGDIOBJ>(font_.get()) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, IsWindowEnabled(hwnd()) ? kLinkColour : GetSysColor(COLOR_GRAYTEXT));
  const std::wstring label = wide(label_);
  RECT text = client;
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text,
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (GetFocus() == hwnd()) {
    RECT extent = client;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &extent,
              DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    extent.right = std::min(extent.right + 1, client.right);
    // DT_CALCRECT keeps the top at client.top, so extent.bottom - client.top is the text height.
    // The rectangle is centred like the DT_VCENTER text: a client of 0..20 with a 14-pixel line
    // gives top 3 and bottom 17.
    extent.top = client.top + (client.bottom - client.top - (extent.bottom - extent.top)) / 2;
    extent.bottom = std::min(client.bottom, extent.top + (extent.bottom - client.top));
    DrawFocusRect(dc, &extent);
  }
}

LRESULT CHyperLinkEx::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONUP: open(); return 0;
    case BM_CLICK: open(); return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE || wp == VK_RETURN) {
        open();
        return 0;
      }
      break;
    case WM_GETDLGCODE:
      // Enter on the focused link opens it instead of pressing the default button.
      if (lp && reinterpret_cast<const MSG*>(lp)->message == WM_KEYDOWN && wp == VK_RETURN)
        return DLGC_WANTMESSAGE;
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(hwnd(), nullptr, FALSE); return 0;
    // Fonts sent by the dialog are ignored, and the link keeps its own underlined font.
    case WM_SETFONT: return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_.get());
    default: break;
  }
  return defaultProc(msg, wp, lp);
}

}  // namespace brevlin::ui
