/*
 * Implements a virtual report list inside a wrapper window: the list view holds only a count, and
 * asks for each cell's text and image through LVN_GETDISPINFOW, which onDisplayInfo answers from
 * the ListCtrlExData object. order_ maps shown positions to data rows and shownKeys_ holds each
 * position's rowKey; rebuildOrder recomputes both, and doRefresh uses the old keys to carry
 * selection and focus across a reorder. refresh() only marks the list due and posts one message,
 * and each reader of positions calls flush() first so it never sees a stale order. Selection,
 * activation, Delete, Ctrl+A and context menus go to the ListCtrlExCallback, and one column can be
 * drawn as a progress bar.
 */
#include "ui/list_ctrl_ex.h"

#include <vsstyle.h>
#include <windowsx.h>

#include <algorithm>
#include <numeric>

#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClass[] = L"BrevlinListCtrlEx";
constexpr int kListId = 1;
// Private messages for the deferred refresh and the single selection report; each is posted at
// most once until it is handled.
constexpr UINT kRefreshMessage = WM_APP + 1;
constexpr UINT kSelectionMessage = WM_APP + 2;
#ifndef WM_DPICHANGED_AFTERPARENT
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Copies as much of `text` as fits, always ending with a zero.
void copyText(const std::u16string& text, wchar_t* out, int capacity) {
  if (!out || capacity <= 0) return;
  // Example: capacity 4 and the text "hello" copy "hel" and the zero.
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, reinterpret_cast<char16_t*>(out));
  out[n] = L'\0';
}

}  // namespace

ListCtrlEx::ListCtrlEx(ListCtrlExData& data, ListCtrlExCallback& callback)
    : data_(data), callback_(callback) {}

ListCtrlEx::~ListCtrlEx() {
  destroy();
  // The progress theme is opened lazily in drawProgress, so it is closed only when it was opened.
  if (progressTheme_) CloseThemeData(progressTheme_);
}

HWND ListCtrlEx::create(HWND parent, int id) {
  // The list view classes must be registered before the list can be created.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  if (!registerClass({.name = kClass, .style = 0})) return nullptr;
  if (!createChild(kClass, parent, id, true)) return nullptr;
  RECT area{};
  GetClientRect(hwnd(), &area);
  dpi_ = windowDpi(hwnd());
  // LVS_OWNERDATA makes the list virtual; LVS_SHAREIMAGELISTS keeps it from destroying image
  // lists, so images_ owns them.
  list_ = CreateWindowExW(0, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                              LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                          0, 0, area.right, area.bottom, hwnd(),
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), GetModuleHandleW(nullptr),
                          nullptr);
  if (!list_) {
    destroy();
    return nullptr;
  }
  SetWindowTheme(list_, L"Explorer", nullptr);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  // The tips subclass list_, and font and images go to it, so all three need the list made first.
  createTips();
  applyFont();
  loadImages();
  if (refreshDue_) refresh();  // rows that came before the window
  return hwnd();
}

int ListCtrlEx::addColumn(const std::u16string& title, int width, int format) {
  if (!list_) return -1;
  std::u16string text = title;
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = format;
  column.cx = width;
  column.pszText = reinterpret_cast<wchar_t*>(text.data());
  const int index = Header_GetItemCount(ListView_GetHeader(list_));
  column.iSubItem = index;
  return ListView_InsertColumn(list_, index, &column);
}

void ListCtrlEx::setImages(int bitmapId, int size96, COLORREF key) {
  bitmapId_ = bitmapId;
  // Kept so a DPI change can load the same bitmap again at the new size.
  imageSize96_ = size96;
  imageKey_ = key;
  loadImages();
}

void ListCtrlEx::loadImages() {
  // Nothing to load before the list exists or before setImages named a bitmap.
  if (!list_ || !bitmapId_) return;
  ImageList images = loadImageList(resourceInstance(), bitmapId_, imageSize96_, imageKey_, dpi_);
  ListView_SetImageList(list_, images.get(), LVSIL_SMALL);
  images_ = std::move(images);  // the list no longer shows the old ones
}

void ListCtrlEx::applyFont() {
  // The old font stays in font_ until the list has the new one, so the list never refers to a
  // freed font.
  Font font = messageFont(dpi_);
  if (!font) return;
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  font_ = std::move(font);
}

void ListCtrlEx::onDpiChanged() {
  const int dpi = windowDpi(hwnd());
  if (dpi == dpi_) return;
  const int columns = Header_GetItemCount(ListView_GetHeader(list_));
  for (int c = 0; c < columns; ++c)
    ListView_SetColumnWidth(list_, c, rescaleForDpi(ListView_GetColumnWidth(list_, c), dpi_, dpi));
  // Set before the font and images load, since both use dpi_.
  dpi_ = dpi;
  applyFont();
  loadImages();
}

// ---- Rows, order and selection ---------------------------------------------------

void ListCtrlEx::rebuildOrder() {
  // Starts from data order, position i showing row i.
  const int n = std::max(0, data_.rowCount());
  order_.resize(static_cast<size_t>(n));
  std::iota(order_.begin(), order_.end(), 0);
  // Rows that never sort stay after the others, in their own order.
  const auto sorted =
      std::stable_partition(order_.begin(), order_.end(), [&](int row) { return data_.rowSorts(row); });
  // With no sort column the sorting rows keep data order.
  if (sortColumn_ >= 0) {
    const int column = sortColumn_;
    const bool descending = sortDescending();
    // Ascending asks whether y comes after x. Example: rows of size 5 and 9 sorted ascending by
    // size give rowAfter(9, 5) true, so the 5 stands first.
    std::stable_sort(order_.begin(), sorted, [&](int x, int y) {
      return descending ? data_.rowAfter(x, y, column, false) : data_.rowAfter(y, x, column, false);
    });
  }
  // Each position's key, read by doRefresh to find its rows again after the next reorder.
  shownKeys_.resize(order_.size());
  for (size_t i = 0; i < order_.size(); ++i) shownKeys_[i] = data_.rowKey(order_[i]);
}

std::vector<int> ListCtrlEx::selectedPositions() const {
  std::vector<int> out;
  if (!list_) return out;
  // Positions from the top down, as the list view returns them.
  for (int pos = ListView_GetNextItem(list_, -1, LVNI_SELECTED); pos >= 0;
       pos = ListView_GetNextItem(list_, pos, LVNI_SELECTED))
    out.push_back(pos);
  return out;
}

void ListCtrlEx::refresh() {
  refreshDue_ = true;
  // One message at a time; a list without its window yet refreshes once made.
  if (!refreshPosted_ && hwnd()) refreshPosted_ = PostMessageW(hwnd(), kRefreshMessage, 0, 0) != FALSE;
}

void ListCtrlEx::flush() const {
  // const_cast lets const readers bring the order up to date before they read it.
  if (refreshDue_) const_cast<ListCtrlEx*>(this)->doRefresh();
}

void ListCtrlEx::doRefresh() {
  // Cleared first, so a reader called back during the refresh does not start another one.
  refreshDue_ = false;
  if (!list_) return;
  // What was selected and focused, by key: the positions change.
  std::vector<std::u16string> selected;
  for (int pos : selectedPositions())
    if (pos < static_cast<int>(shownKeys_.size())) selected.push_back(shownKeys_[static_cast<size_t>(pos)]);
  const int focusPos = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
  const std::u16string focused = focusPos >= 0 && focusPos < static_cast<int>(shownKeys_.size())
                                     ? shownKeys_[static_cast<size_t>(focusPos)]
                                     : std::u16string();
  std::vector<std::u16string> before;
  // The old keys are kept for the comparison below; rebuildOrder fills shownKeys_ anew.
  before.swap(shownKeys_);
  rebuildOrder();
  // Tells selectionChangedByUser to ignore the item changes this refresh makes.
  refreshing_ = true;
  // Keeps the scroll position and avoids a full repaint; InvalidateRect below repaints once at the
  // end.
  ListView_SetItemCountEx(list_, static_cast<int>(order_.size()), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
  // When every position shows the same key as before, the list's own selection is still right and
  // stays untouched.
  if (before != shownKeys_ && (!selected.empty() || focusPos >= 0)) {
    // Sorted for the binary_search below.
    std::sort(selected.begin(), selected.end());
    // Index -1 clears selection and focus on every item before they are set again by key.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (size_t pos = 0; pos < shownKeys_.size(); ++pos) {
      UINT state = 0;
      if (std::binary_search(selected.begin(), selected.end(), shownKeys_[pos])) state |= LVIS_SELECTED;
      if (focusPos >= 0 && shownKeys_[pos] == focused) state |= LVIS_FOCUSED;
      if (state) ListView_SetItemState(list_, static_cast<int>(pos), state, state);
    }
  }
  refreshing_ = false;
  // Every position may now show another row, so the whole list repaints.
  InvalidateRect(list_, nullptr, FALSE);
  callback_.refreshed();
}

void ListCtrlEx::sortBy(int column, bool descending) {
  flush();  // the selection is remembered by the keys now shown
  sortColumn_ = column;
  // 1 for descending, 0 for ascending.
  sortDirection_ = descending ? 1 : 0;
  showSortArrow();
  doRefresh();
}

void ListCtrlEx::showSortArrow() {
  const HWND header = list_ ? ListView_GetHeader(list_) : nullptr;
  if (!header) return;
  const int count = Header_GetItemCount(header);
  // Clears the arrow from every column and sets it on the sort column only.
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    if (!Header_GetItem(header, i, &item)) continue;
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == sortColumn_) item.fmt |= sortDescending() ? HDF_SORTDOWN : HDF_SORTUP;
    Header_SetItem(header, i, &item);
  }
}

// Data row indices in shown order; positions without a row are dropped.
std::vector<int> ListCtrlEx::selectedRows() const {
  flush();
  std::vector<int> rows;
  for (int pos : selectedPositions()) {
    const int row = rowAt(pos);
    if (row >= 0) rows.push_back(row);
  }
  return rows;
}

int ListCtrlEx::rowAt(int position) const {
  flush();
  if (position < 0 || position >= static_cast<int>(order_.size())) return -1;
  const int row = order_[static_cast<size_t>(position)];
  // -1 as well for a row the data no longer has.
  return row < data_.rowCount() ? row : -1;
}

int ListCtrlEx::positionOf(int row) const {
  flush();
  // Linear search through the order; -1 for a row not shown.
  const auto it = std::find(order_.begin(), order_.end(), row);
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

int ListCtrlEx::focusedRow() const {
  flush();
  return list_ ? rowAt(ListView_GetNextItem(list_, -1, LVNI_FOCUSED)) : -1;
}

void ListCtrlEx::selectRows(const std::vector<int>& rows) {
  flush();
  if (!list_) return;
  // Programmatic selection is not reported as the user's.
  refreshing_ = true;
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  bool first = true;
  for (int row : rows) {
    const int pos = positionOf(row);
    if (pos < 0) continue;
    // The first row found gets the focus too and is scrolled into view; rows not shown are
    // skipped.
    const UINT state = first ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED;
    ListView_SetItemState(list_, pos, state, state);
    if (first) ListView_EnsureVisible(list_, pos, FALSE);
    first = false;
  }
  refreshing_ = false;
}

void ListCtrlEx::selectAll() {
  flush();
  if (!list_) return;
  refreshing_ = true;
  // Index -1 selects every item at once.
  ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
  refreshing_ = false;
}

void ListCtrlEx::selectionChangedByUser() {
  // Selection the code itself sets is not reported.
  if (refreshing_ || selectionPosted_) return;
  // One report per user action, however many items it changed.
  selectionPosted_ = PostMessageW(hwnd(), kSelectionMessage, 0, 0) != FALSE;
}

// ---- Notifications of the list ---------------------------------------------------------

void ListCtrlEx::onDisplayInfo(NMLVDISPINFOW* info) {
  LVITEMW& item = info->item;
  // The list asks by position; order_ turns it into a data row, or -1 outside the current order.
  const int row = item.iItem >= 0 && item.iItem < static_cast<int>(order_.size())
                      ? order_[static_cast<size_t>(item.iItem)]
                      : -1;
  const bool valid = row >= 0 && row < data_.rowCount();
  if (item.mask & LVIF_TEXT) {
    std::u16string text;
    if (valid) data_.cellText(row, item.iSubItem, text);
    // A position without a row still gets an empty, zero-ended text.
    copyText(text, item.pszText, item.cchTextMax);
  }
  // Only the first column shows an image.
  if ((item.mask & LVIF_IMAGE) && item.iSubItem == 0) item.iImage = valid ? data_.rowImage(row) : -1;
}

// One tool over the whole list; its text is asked for when it shows, for
// the row under the mouse then. Moving to another row takes the tip down, so
// the next rest shows that row's.
void ListCtrlEx::createTips() {
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (!tips_) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId the list's handle, and TTF_SUBCLASS lets the tooltip see the list's
  // mouse messages.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd();
  tool.uId = reinterpret_cast<UINT_PTR>(list_);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // A maximum width makes long tips wrap onto several lines.
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, scaled(hwnd(), 480));
  // A second subclass watches mouse moves to take the tip down when the row under the mouse
  // changes.
  SetWindowSubclass(list_, &ListCtrlEx::listProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK ListCtrlEx::listProcedure(HWND list, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                           DWORD_PTR self) {
  if (msg == WM_MOUSEMOVE) reinterpret_cast<ListCtrlEx*>(self)->onMouseMove(lp);
  // The subclass is removed at WM_NCDESTROY, the list's last message.
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(list, &ListCtrlEx::listProcedure, 1);
  return DefSubclassProc(list, msg, wp, lp);
}

int ListCtrlEx::positionAt(POINT client) const {
  LVHITTESTINFO hit{};
  hit.pt = client;
  const int pos = ListView_HitTest(list_, &hit);
  // -1 when the point is on no item, even if a position was found.
  return (hit.flags & LVHT_ONITEM) ? pos : -1;
}

void ListCtrlEx::onMouseMove(LPARAM lp) {
  const int pos = positionAt({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
  // Staying on the same row keeps the tip shown.
  if (pos == tipPosition_) return;
  tipPosition_ = pos;
  if (tips_) SendMessageW(tips_, TTM_POP, 0, 0);
}

void ListCtrlEx::onTipText(NMTTDISPINFOW* info) {
  // The screen position of the last message, packed as two signed 16-bit halves.
  const DWORD at = GetMessagePos();
  POINT client{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  ScreenToClient(list_, &client);
  const int row = rowAt(positionAt(client));
  const std::u16string tip = row >= 0 ? data_.rowTip(row) : std::u16string();
  // The buffer stays in the object, so the pointer handed back is still valid after return.
  tipBuffer_.assign(tip.begin(), tip.end());
  info->lpszText = tipBuffer_.data();
}

void ListCtrlEx::onKey(const NMLVKEYDOWN* key) {
  // GetKeyState is negative while the key is down.
  const bool control = GetKeyState(VK_CONTROL) < 0;
  if (key->wVKey == VK_DELETE && !selectedPositions().empty()) {
    callback_.deletePressed();
  } else if (key->wVKey == 'A' && control) {
    selectAll();
    // Reported directly, because selectAll suppresses the posted report.
    callback_.selectionChanged();
  }
}

void ListCtrlEx::onContextMenu(LPARAM lp) {
  flush();
  POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  int pos = -1;
  // lp of -1 means the menu came from the keyboard, with no mouse position.
  if (lp == -1) {
    // From the keyboard: at the focused row when it is selected, else the first selected.
    pos = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (pos < 0 || !(ListView_GetItemState(list_, pos, LVIS_SELECTED) & LVIS_SELECTED))
      pos = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    RECT r{};
    if (pos >= 0) {
      ListView_EnsureVisible(list_, pos, FALSE);
      ListView_GetItemRect(list_, pos, &r, LVIR_LABEL);
    } else {
      const HWND header = ListView_GetHeader(list_);
      // With no selected row, the menu opens under the column titles.
      if (header) GetWindowRect(header, &r), MapWindowPoints(nullptr, list_, reinterpret_cast<POINT*>(&r), 2);
    }
    // 16 scaled pixels right of the row's label and at its bottom, turned into screen coordinates.
    screen = {r.left + scaled(hwnd(), 16), r.bottom};
    ClientToScreen(list_, &screen);
  } else {
    POINT client = screen;
    ScreenToClient(list_, &client);
    const HWND header = ListView_GetHeader(list_);
    RECT headerRect{};
    if (header && IsWindowVisible(header)) {
      GetWindowRect(header, &headerRect);
      if (PtInRect(&headerRect, screen)) return;  // the column titles have no menu
    }
    LVHITTESTINFO hit{};
    hit.pt = client;
    pos = ListView_HitTest(list_, &hit);
    // A click off every item gives -1, which rowAt passes on.
    if (!(hit.flags & LVHT_ONITEM)) pos = -1;
  }
  callback_.contextMenu(rowAt(pos), screen);
}

std::optional<LRESULT> ListCtrlEx::onNotify(NMHDR& notice) {
  NMHDR* const header = &notice;
  if (header->hwndFrom == tips_ && header->code == TTN_GETDISPINFOW) {
    onTipText(reinterpret_cast<NMTTDISPINFOW*>(header));
    return 0;
  }
  // Notices from other controls get no answer, so the caller handles them.
  if (header->hwndFrom != list_) return std::nullopt;
  switch (header->code) {
    case LVN_GETDISPINFOW: onDisplayInfo(reinterpret_cast<NMLVDISPINFOW*>(header)); return 0;
    case NM_CUSTOMDRAW: return onCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
    case LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
      // Clicking the sort column again reverses it; another column starts ascending.
      sortBy(column, column == sortColumn_ ? !sortDescending() : false);
      return 0;
    }
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
      // Only a change of the selected bit counts; focus and other state changes are ignored.
      if ((change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED))
        selectionChangedByUser();
      return 0;
    }
    // Owner-data lists report range changes, such as shift-click selections, with this notice.
    case LVN_ODSTATECHANGED: selectionChangedByUser(); return 0;
    case LVN_KEYDOWN: onKey(reinterpret_cast<NMLVKEYDOWN*>(header)); return 0;
    // A double-click on empty space has iItem -1, which reaches activated as -1.
    case NM_DBLCLK: callback_.activated(rowAt(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem)); return 0;
    case NM_RETURN: {
      const int pos = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
      // Enter activates the focused row only when it is also selected.
      if (pos >= 0 && (ListView_GetItemState(list_, pos, LVIS_SELECTED) & LVIS_SELECTED))
        callback_.activated(rowAt(pos));
      return 0;
    }
    default: return 0;
  }
}

// ---- Drawing -------------------------------------------------------------------------------

LRESULT ListCtrlEx::onCustomDraw(NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    // Per-item notices are asked for only when a progress column is set.
    case CDDS_PREPAINT: return progressColumn_ >= 0 ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      if (draw->iSubItem != progressColumn_) return CDRF_DODEFAULT;
      const int pos = static_cast<int>(draw->nmcd.dwItemSpec);
      const int row = pos < static_cast<int>(order_.size()) ? order_[static_cast<size_t>(pos)] : -1;
      if (row < 0 || row >= data_.rowCount()) return CDRF_DODEFAULT;
      drawProgress(draw->nmcd.hdc, pos, row);
      // The bar replaces the cell's default drawing.
      return CDRF_SKIPDEFAULT;
    }
    default: return CDRF_DODEFAULT;
  }
}

void ListCtrlEx::drawProgress(HDC dc, int position, int row) {
  RECT cell{};
  ListView_GetSubItemRect(list_, position, progressColumn_, LVIR_BOUNDS, &cell);
  const bool selected = ListView_GetItemState(list_, position, LVIS_SELECTED) & LVIS_SELECTED;
  // A selected row's cell is highlighted while the list has focus and button-coloured otherwise.
  const int background = !selected ? COLOR_WINDOW : GetFocus() == list_ ? COLOR_HIGHLIGHT : COLOR_BTNFACE;
  FillRect(dc, &cell, GetSysColorBrush(background));

  const int padX = scaled(hwnd(), 3);
  const int padY = scaled(hwnd(), 2);
  RECT bar{cell.left + padX, cell.top + padY, cell.right - padX, cell.bottom - padY};
  // A cell too small for the padding gets no bar.
  if (bar.right <= bar.left || bar.bottom <= bar.top) return;
  const double percent = data_.rowPercent(row);
  if (percent < 0) return;  // a row without a bar
  // Opened on first use; WM_THEMECHANGED closes it so the next draw opens the current one.
  if (!progressTheme_ && IsAppThemed()) progressTheme_ = OpenThemeData(list_, L"PROGRESS");
  if (progressTheme_) {
    DrawThemeBackground(progressTheme_, dc, PP_BAR, 0, &bar, nullptr);
    RECT inside = bar;
    GetThemeBackgroundContentRect(progressTheme_, dc, PP_BAR, 0, &bar, &inside);
    // Percentages above 100 are capped. Example: a content width of 100 at 37.5 % fills 37 pixels.
    inside.right =
        inside.left + static_cast<int>((inside.right - inside.left) * std::min(percent, 100.0) / 100.0);
    if (inside.right > inside.left)
      DrawThemeBackground(progressTheme_, dc, PP_FILL, PBFS_NORMAL, &inside, nullptr);
  } else {
    Brush frame(CreateSolidBrush(RGB(188, 188, 188)));
    FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &bar, frame.get());
    // The unthemed fill stays one pixel inside the frame drawn around the bar.
    RECT fill{bar.left + 1, bar.top + 1,
              bar.left + 1 + static_cast<int>((bar.right - bar.left - 2) * std::min(percent, 100.0) / 100.0),
              bar.bottom - 1};
    Brush green(CreateSolidBrush(RGB(6, 176, 37)));
    if (fill.right > fill.left) FillRect(dc, &fill, green.get());
  }
  std::u16string text;
  data_.cellText(row, progressColumn_, text);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  // The cell's text is centred over the bar in one line.
  DrawTextW(dc, wide(text), static_cast<int>(text.size()), &bar,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// ---- The window ------------------------------------------------------------------------------

bool ListCtrlEx::onSize(int width, int height) {
  // The list always fills the wrapper window.
  if (list_) MoveWindow(list_, 0, 0, width, height, TRUE);
  return true;
}

LRESULT ListCtrlEx::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETFOCUS:
      if (list_) SetFocus(list_);
      return 0;
    case WM_CONTEXTMENU:
      if (list_ && reinterpret_cast<HWND>(wp) == list_) onContextMenu(lp);
      return 0;
    case WM_DPICHANGED_AFTERPARENT: onDpiChanged(); return 0;
    case WM_DESTROY:
      // The tip is a popup of the top-level window: it goes with the list.
      if (tips_) DestroyWindow(tips_);
      tips_ = nullptr;
      // list_ set to null makes later calls return early once the list is gone.
      list_ = nullptr;
      return 0;
    case WM_THEMECHANGED:
      if (progressTheme_) CloseThemeData(progressTheme_);
      progressTheme_ = nullptr;
      return defaultProc(msg, wp, lp);
    case kRefreshMessage:
      // Cleared before the flush, so a refresh asked for during it can post again.
      refreshPosted_ = false;
      flush();
      return 0;
    case kSelectionMessage:
      // Cleared first, so changes the callback makes can be reported again.
      selectionPosted_ = false;
      callback_.selectionChanged();
      return 0;
    default: return defaultProc(msg, wp, lp);
  }
}

}  // namespace brevlin::ui
