/*
 * Builds and runs the links view: a tab strip of account keys, two header panels and a virtual
 * list fed from rows_. The core's group reports (groupChanged, groupShown, groupClosed, linkAdded,
 * or showGroups for a view made late) add or update tabs in tabKeys_ and tabStates_, which stay
 * parallel to the tab control's items, and replace or extend rows_; each change ends in
 * list_.refresh(). Choosing a tab records selected_, sets the account line and asks the core to
 * show that account, whose answer arrives as groupShown. The list reads cells, order and row keys
 * back through the ListCtrlExData overrides, and the copy, open and save commands all work from
 * the list's selected rows.
 */
#include "ui/links_view.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "core/resources.h"
#include "core/routines.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "resource_ids.h"
#include "ui/view_assets.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClass[] = L"BrevlinLinksView";
// Control id of the list child; the tab strip uses the next one.
constexpr int kListId = 1;
constexpr int kTabsId = 2;
// Heights at 96 DPI; layout() scales them to the window's DPI before use.
constexpr int kTabsHeight = 25;
constexpr int kAccountHeight = 20;
constexpr int kStateHeight = 40;
// String resource ids: the state line before any group, the save dialog's filter and title, and
// the error shown when the file cannot be saved.
constexpr unsigned kNotConnected = 203;
constexpr unsigned kSaveFilter = 117;
constexpr unsigned kChooseFile = 118;
constexpr unsigned kCannotCreate = 207;
#ifndef WM_DPICHANGED_AFTERPARENT
// Declared here for SDK headers that lack it; onMessage reloads DPI-dependent images and the
// layout when it arrives.
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif

// Reinterprets UTF-16 text for the wide Windows calls, which works because wchar_t is 16 bits on
// Windows; the pointer is valid only while `text` lives unchanged.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Case-insensitive through lstrcmpiW, so sorting by name or link ignores case; true when `a` sorts
// after `b`.
bool textAfter(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(wide(a), wide(b)) > 0; }

// References to the fields in order of significance, so comparing two tuples compares times field
// by field: a month of 5 beats a month of 4 whatever the days are.
auto timeTuple(const platform::LocalTime& t) {
  return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The tab image of a group state: 1 connecting, 2 connected, 0 otherwise.
int tabImage(int state) { return groupLook(state); }

// Parses the upload's time text once here, so sorting by time compares numbers instead of text.
LinksView::LinkRow linkRow(const CompletedUpload& upload) {
  return {upload.name, upload.size, linkTimeFromText(upload.linkTime), upload.link};
}

// Up to `count` decimal digits' worth of a number; false when there is none.
bool readNumber(const std::u16string& text, size_t& at, int& out) {
  // At most nine digits are read so the value stays within int; `at` stops on the first character
  // not read. Example: on "123-" from 0 it reads 123 and leaves `at` at 3, the '-'. A tenth digit
  // stays unread, which makes the next separator check fail.
  const size_t start = at;
  long value = 0;
  while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && at - start < 9)
    value = value * 10 + (text[at++] - u'0');
  out = static_cast<int>(value);
  return at > start;
}

}  // namespace

platform::LocalTime linkTimeFromText(const std::u16string& text) {
  // Year-month-day, then " hour:minute:second": each field read in turn
  // until one is missing; the rest stay 0.
  int fields[6] = {};
  // separators[i] must stand before field i; field 0 has none. Example: "7-3-9 12:5" yields 7, 3,
  // 9, 12 and 5, then the text ends at the last separator check, so the seconds stay 0.
  const char16_t separators[6] = {0, u'-', u'-', u' ', u':', u':'};
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != separators[i]) break;
      ++at;
    }
    if (!readNumber(text, at, fields[i])) break;
  }
  platform::LocalTime time;
  // Without a year, month and day the result stays all zero, which sorts below every real time in
  // rowAfter.
  if (fields[0] == 0 || fields[1] == 0 || fields[2] == 0) return time;
  time.year = fields[0];
  time.month = fields[1];
  time.day = fields[2];
  time.hour = fields[3];
  time.minute = fields[4];
  time.second = fields[5];
  return time;
}

// The list reads rows and reports its events through this object's private ListCtrlExData and
// ListCtrlExCallback overrides.
LinksView::LinksView(ClientCore& core, ViewsCallback& callback)
    : core_(core), callback_(callback), list_(*this, *this) {}

LinksView::~LinksView() { destroy(); }

HWND LinksView::create(HWND parent, int id) {
  if (!registerClass({.name = kClass, .style = 0, .background = GetSysColorBrush(COLOR_WINDOW)}))
    return nullptr;
  if (!createChild(kClass, parent, id, true)) return nullptr;
  RECT area{};
  GetClientRect(hwnd(), &area);
  dpi_ = windowDpi(hwnd());
  tabs_ = createTabStrip(hwnd(), kTabsId);
  // Any child failing tears down the half-built view and returns null, so the caller never keeps a
  // view without its tabs, headers or list.
  if (!tabs_ || !account_.create(hwnd()) || !state_.create(hwnd()) || !list_.create(hwnd(), kListId)) {
    destroy();
    return nullptr;
  }
  account_.setFont(L"Tahoma", 10, FW_BOLD);
  state_.setFont(L"Tahoma", 10, FW_NORMAL);
  state_.setFormat(DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
  // Before any group arrives, the state line shows the not-connected text.
  if (selected_ < 0) state_.setText(loadString(kNotConnected));
  loadTabImages();
  // Groups that came before the window.
  for (size_t i = 0; i < tabKeys_.size(); ++i) insertTab(static_cast<int>(i));
  // selected_ may still be -1 here, which leaves no tab selected.
  TabCtrl_SetCurSel(tabs_, selected_);
  // Name, size (right-aligned), time and link, in the order cellText and rowAfter expect; width 0
  // until sizeColumns sets them.
  list_.addColumn(loadString(401), 0);
  list_.addColumn(loadString(402), 0, LVCFMT_RIGHT);
  list_.addColumn(loadString(406), 0);
  list_.addColumn(loadString(404), 0);
  // A zero width here leaves columnsSized_ false, so the first WM_SIZE with a real width sizes the
  // columns instead.
  sizeColumns(area.right);
  layout();
  list_.refresh();
  return hwnd();
}

// Tenths of the width the view has when it is made (the first width it gets
// when that was none); the link column leaves room for a scroll bar.
void LinksView::sizeColumns(int width) {
  // Example: width 700 gives a unit of 70 and columns of 210, 140, 140 and 210 minus 16 scaled
  // pixels (194 at 96 DPI). With no width the unit comes from 600 scaled pixels, but only for the
  // moment. std::max keeps a narrow view from getting a negative width.
  columnsSized_ = width > 0;
  const int unit = (width > 0 ? width : scaled(hwnd(), 600)) / 10;
  const int widths[kColumns] = {3 * unit, 2 * unit, 2 * unit, 3 * unit - scaled(hwnd(), 16)};
  for (int c = 0; c < kColumns; ++c) ListView_SetColumnWidth(list_.listHwnd(), c, std::max(widths[c], 0));
}

void LinksView::loadTabImages() {
  // 16-pixel images at 96 DPI, scaled to dpi_; pixels of the given colour become transparent.
  ImageList images = loadImageList(resourceInstance(), BRV_BMP_TABS, 16, RGB(248, 248, 248), dpi_);
  TabCtrl_SetImageList(tabs_, images.get());
  // The control gets the new list before tabImages_ takes it over, so the old images are replaced
  // only once the control no longer shows them.
  tabImages_ = std::move(images);
  // WM_SETFONT does not take ownership, so tabFont_ keeps the font alive as long as the tab
  // control uses it.
  tabFont_ = messageFont(dpi_);
  SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(tabFont_.get()), TRUE);
}

void LinksView::layout() {
  if (!hwnd()) return;
  RECT r;
  GetClientRect(hwnd(), &r);
  // Only the tabs' row of the tab control shows: the header lines cover
  // the top of its page, whose frame would otherwise stand there empty.
  const int strip = scaled(hwnd(), kTabsHeight);
  int y = strip;
  RECT tab{};
  // With tabs, the headers start one pixel below the first tab, but never lower than the strip's
  // scaled height.
  if (!tabKeys_.empty() && TabCtrl_GetItemRect(tabs_, 0, &tab)) y = std::min<int>(tab.bottom + 1, strip);
  // The tab control is 10 scaled pixels taller than the strip so its tab row draws in full; the
  // header lines placed over it hide the rest.
  MoveWindow(tabs_, 0, 0, r.right, std::min<int>(strip + scaled(hwnd(), 10), r.bottom), TRUE);
  // Stacks each child at y, clipped to the client bottom, raises it above the tab control, then
  // moves y down by its height.
  const auto place = [&](HWND child, int height) {
    MoveWindow(child, 0, y, r.right, std::max(0, std::min<int>(height, r.bottom - y)), TRUE);
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    y = std::min<int>(y + height, r.bottom);
  };
  // The account line absorbs the gap between y and the strip, so the state line always starts at
  // strip plus the account height. Example at 96 DPI: a first tab ending at 21 gives y 22, height
  // 20 + 25 - 22 = 23 and the next y 45.
  place(account_.hwnd(), scaled(hwnd(), kAccountHeight) + strip - y);
  place(state_.hwnd(), scaled(hwnd(), kStateHeight));
  // The list takes whatever height remains below the two header lines.
  place(list_.hwnd(), r.bottom - y);
}

// ---- Tabs ---------------------------------------------------------------------------------

int LinksView::findTab(const std::u16string& key) const {
  // Linear search over the keys; -1 when no tab has this account.
  const auto it = std::find(tabKeys_.begin(), tabKeys_.end(), key);
  return it == tabKeys_.end() ? -1 : static_cast<int>(it - tabKeys_.begin());
}

bool LinksView::insertTab(int index) {
  // A copy, because the item's pszText needs a writable buffer.
  std::u16string text = tabKeys_[static_cast<size_t>(index)];
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE;
  item.pszText = reinterpret_cast<wchar_t*>(text.data());
  item.iImage = tabImage(tabStates_[static_cast<size_t>(index)]);
  return TabCtrl_InsertItem(tabs_, index, &item) >= 0;
}

int LinksView::addTab(const std::u16string& key) {
  const int index = static_cast<int>(tabKeys_.size());
  tabKeys_.push_back(key);
  tabStates_.push_back(0);  // idle until its group says otherwise
  // Without the control yet, the key is only stored and create() inserts the tab later. A failed
  // insertion rolls both vectors back so they stay parallel to the control's items.
  if (tabs_ && !insertTab(index)) {
    tabKeys_.pop_back();
    tabStates_.pop_back();
    return -1;
  }
  if (tabs_ && selected_ < 0) TabCtrl_SetCurSel(tabs_, -1);  // the control picks its first tab itself
  // The first tab changes where the header lines start (layout measures it), so layout runs again.
  if (index == 0) layout();
  return index;
}

std::u16string LinksView::selectedAccount() const {
  return selected_ < 0 ? std::u16string() : tabKeys_[static_cast<size_t>(selected_)];
}

// index -1 clears the selection and the account line; any other index must be a valid tab.
void LinksView::selectTab(int index) {
  selected_ = index;
  if (tabs_) TabCtrl_SetCurSel(tabs_, index);
  account_.setText(index < 0 ? std::u16string() : tabKeys_[static_cast<size_t>(index)]);
}

// Every tab gets its new image, but only the selected tab's text reaches the state line.
void LinksView::setTabState(int index, int state, const std::u16string& text) {
  tabStates_[static_cast<size_t>(index)] = state;
  TCITEMW item{};
  item.mask = TCIF_IMAGE;
  item.iImage = tabImage(state);
  if (tabs_) TabCtrl_SetItem(tabs_, index, &item);
  if (index == selected_) state_.setText(text);
}

void LinksView::showLinks(const std::vector<CompletedUpload>& links) {
  // Replaces every row; the list redraws when the posted refresh runs.
  rows_.clear();
  for (const auto& upload : links) rows_.push_back(linkRow(upload));
  list_.refresh();
}

void LinksView::showGroups(const std::vector<ClientCore::GroupRow>& groups) {
  for (const auto& group : groups) {
    int index = findTab(group.key);
    // Taken before adding, so only the view's very first tab becomes selected.
    const bool first = tabKeys_.empty();
    if (index < 0) index = addTab(group.key);
    if (index < 0) continue;
    if (first) selectTab(index);
    setTabState(index, group.state, group.stateText);
    // Only the selected group's links fill the list; the others come with groupShown once their
    // tab is chosen.
    if (index == selected_) showLinks(group.links);
  }
}

void LinksView::groupShown(const GroupRow& group) {
  int index = findTab(group.key);
  if (index < 0) index = addTab(group.key);
  if (index < 0) return;
  // Unlike groupChanged, a shown group is always selected, new or not.
  selectTab(index);
  setTabState(index, group.state, group.stateText);
  showLinks(group.links);
}

void LinksView::groupChanged(const GroupRow& group) {
  int index = findTab(group.key);
  // A new group gets its tab here; the first one is shown.
  if (index < 0) {
    const bool first = tabKeys_.empty();
    index = addTab(group.key);
    if (index < 0) return;
    if (first) {
      selectTab(index);
      showLinks(group.links);
    }
  }
  // A known group only updates its image and, when selected, the state line; its links stay as
  // they are.
  setTabState(index, group.state, group.stateText);
}

void LinksView::groupClosed(const std::u16string& key) { onGroupClosed(key); }

void LinksView::linkAdded(const std::u16string& key, const CompletedUpload& link) {
  // Links of any group but the shown one are dropped; they arrive with groupShown once that tab is
  // chosen.
  if (selected_ < 0 || findTab(key) != selected_) return;
  rows_.push_back(linkRow(link));
  list_.refresh();
}

void LinksView::onGroupClosed(const std::u16string& key) {
  const int index = findTab(key);
  if (index < 0) return;
  const bool wasSelected = index == selected_;
  if (tabs_) TabCtrl_DeleteItem(tabs_, index);
  tabKeys_.erase(tabKeys_.begin() + index);
  tabStates_.erase(tabStates_.begin() + index);
  // Losing the last tab moves the header lines back up to the bare strip height.
  if (tabKeys_.empty()) layout();
  // A closed tab left of the selected one shifts it, so selected_ follows to keep the same
  // account.
  if (index < selected_) selectTab(selected_ - 1);
  if (wasSelected) {
    rows_.clear();
    list_.refresh();
    state_.setText(loadString(kNotConnected));
    // The tab now at the closed index, or the new last one, takes its place; none when no tab is
    // left. Example: closing the selected tab 2 of three selects tab 1.
    selectTab(tabKeys_.empty() ? -1 : std::min<int>(index, static_cast<int>(tabKeys_.size()) - 1));
  }
  // The core answers with the selected group's state and links.
  const std::u16string selected = selectedAccount();
  // Asks even when the selection did not move; nothing is asked when no tab is left.
  if (!selected.empty()) core_.showAccount(selected);
}

void LinksView::onTabChanged() {
  const int index = TabCtrl_GetCurSel(tabs_);
  // Ignores a selection the control reports that has no key in tabKeys_.
  if (index < 0 || index >= static_cast<int>(tabKeys_.size())) return;
  selectTab(index);
  if (index >= 0) core_.showAccount(tabKeys_[static_cast<size_t>(index)]);
}

// ---- Rows ---------------------------------------------------------------------------------

void LinksView::cellText(int row, int column, std::u16string& out) const {
  // row is a data index, already mapped by the list from its sorted position; column order matches
  // the four columns made in create().
  const LinkRow& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case 0: out = r.name; break;
    case 1: out = sizeText(r.size); break;
    case 2: out = dateTimeText(r.time); break;
    case 3: out = r.link; break;
    default: out.clear(); break;
  }
}

bool LinksView::rowAfter(int a, int b, int column, bool byDefault) const {
  // True when row a belongs after b in ascending order of the column; the list swaps the arguments
  // for descending. Sizes compare as numbers, times field by field.
  const LinkRow& x = rows_[static_cast<size_t>(a)];
  const LinkRow& y = rows_[static_cast<size_t>(b)];
  switch (column) {
    case 0: return textAfter(x.name, y.name);
    case 1: return x.size > y.size;
    case 2: return timeTuple(x.time) > timeTuple(y.time);
    case 3: return textAfter(x.link, y.link);
    default: return byDefault;
  }
}

std::u16string LinksView::rowKey(int row) const {
  // Rows are only appended or all replaced, so the number tells equal links apart.
  std::u16string key = rows_[static_cast<size_t>(row)].link + u'\n';
  // Example: row 12 with link L gives L, a newline, then the digits "12".
  for (char digit : std::to_string(row)) key += static_cast<char16_t>(digit);
  return key;
}

std::u16string LinksView::selectedLinksText() const {
  std::u16string text;
  // Links come in the list's shown order, as selectedRows walks the positions from the top.
  for (int row : list_.selectedRows()) {
    if (!text.empty()) text += u"\r\n";
    text += rows_[static_cast<size_t>(row)].link;
  }
  return text;
}

// ---- Commands -----------------------------------------------------------------------------

bool LinksView::command(int id) {
  // True for the three commands handled here, so the caller stops routing them.
  switch (id) {
    case BRV_CMD_COPY_LINKS: copyLinks(); return true;
    case BRV_CMD_OPEN_LINK: openLink(); return true;
    case BRV_CMD_SAVE_LINKS: saveLinks(); return true;
    default: return false;
  }
}

void LinksView::copyLinks() {
  // Converted to the ANSI code page because the clipboard gets CF_TEXT.
  const std::string text = platform::toAnsi(selectedLinksText());
  if (!OpenClipboard(hwnd())) return;
  // EmptyClipboard also makes this view's window the clipboard's owner, which SetClipboardData
  // needs.
  EmptyClipboard();
  // One byte more for the terminating zero, which the copy below includes.
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (void* bytes = memory ? GlobalLock(memory) : nullptr) {
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<char*>(bytes));
    GlobalUnlock(memory);
    // The clipboard owns the memory once it took it.
    if (!SetClipboardData(CF_TEXT, memory)) GlobalFree(memory);
  } else if (memory) {
    // The lock failed: the memory never reached the clipboard, so it is freed here.
    GlobalFree(memory);
  }
  CloseClipboard();
}

void LinksView::openLink() {
  const std::vector<int> rows = list_.selectedRows();
  // Opens only the first selected row in shown order.
  if (!rows.empty()) openInBrowser(rows_[static_cast<size_t>(rows.front())].link);
}

void LinksView::saveLinks() {
  std::u16string filter = loadString(kSaveFilter);
  // The resource separates the filter's pairs with '|'; the dialog wants zeros and a double zero
  // at the end, which the pushed zero and the string's own terminator supply.
  std::replace(filter.begin(), filter.end(), u'|', u'\0');
  filter.push_back(u'\0');
  const std::u16string title = loadString(kChooseFile);
  wchar_t path[MAX_PATH] = L"";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  // Owned by the top-level window, so the dialog is modal to the main window.
  dialog.hwndOwner = GetAncestor(hwnd(), GA_ROOT);
  dialog.lpstrFilter = wide(filter);
  dialog.lpstrFile = path;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrTitle = wide(title);
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelled or failed: nothing is written and no message shown.
  if (!GetSaveFileNameW(&dialog)) return;
  if (!saveLinksTo(std::u16string(reinterpret_cast<const char16_t*>(path))))
    callback_.showMessage(kCannotCreate, MB_ICONERROR);
}

bool LinksView::saveLinksTo(const std::u16string& path) const {
  const std::string text = platform::toAnsi(selectedLinksText());
  platform::File file;
  // CreateAlways replaces any existing file; ShareNone keeps others out while it is written. An
  // empty selection writes an empty file.
  if (!file.open(path, platform::Access::Write, platform::ShareNone, platform::Disposition::CreateAlways))
    return false;
  return file.write(text.data(), text.size());
}

// ---- The list's events and the window -------------------------------------------------

void LinksView::activated(int row) {
  // Opens only when exactly one row is selected, so a double-click inside a multi-selection does
  // nothing.
  if (row >= 0 && list_.selectedRows().size() == 1) openInBrowser(rows_[static_cast<size_t>(row)].link);
}

void LinksView::contextMenu(int row, POINT screen) {
  // A click off every row shows no menu.
  if (row < 0) return;
  const size_t selected = list_.selectedRows().size();
  if (selected == 0) return;
  Menu menu(LoadMenuW(resourceInstance(), MAKEINTRESOURCEW(BRV_MENU_LINKS)));
  // Submenu 0 for one selected row, submenu 1 for several.
  const HMENU popup = menu ? GetSubMenu(menu.get(), selected == 1 ? 0 : 1) : nullptr;
  if (!popup) return;
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, so it runs through
  // command() here; 0 when the menu is dismissed.
  const int chosen =
      static_cast<int>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                                      screen.x, screen.y, 0, hwnd(), nullptr));
  if (chosen) command(chosen);
}

LRESULT LinksView::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      layout();
      // Columns are sized once, at the first nonzero width, when create() got none.
      if (!columnsSized_ && list_.listHwnd() && LOWORD(lp) > 0) sizeColumns(LOWORD(lp));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lp);
      if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) onTabChanged();
      return 0;
    }
    case WM_CONTEXTMENU: return 0;  // a right click on a tab does nothing
    case WM_SETFOCUS:
      // Focus goes on to the list so the keyboard works on its rows.
      if (list_.hwnd()) SetFocus(list_.hwnd());
      return 0;
    case WM_DPICHANGED_AFTERPARENT:
      // Images and font follow the new DPI, and layout rescales the header heights.
      dpi_ = windowDpi(hwnd());
      loadTabImages();
      layout();
      return 0;
    default: return defaultProc(msg, wp, lp);
  }
}

}  // namespace brevlin::ui
