/*
 * Runs the local files browser: a strip of drive tabs, a header holding the folder history panel
 * and the status line, and a list of the shown folder's entries. listFolder is the one path every
 * listing takes: it searches the folder, selects the drive's tab, updates the history, rebuilds
 * rows_, refreshes the list, restores the user's place and re-arms the change watch. The list
 * control pulls its cells, icons, sort order and keys from rows_ through the ListCtrlExData
 * overrides, so rows_ must be replaced before list_.refresh(). A timer polls the change watch and
 * calls refresh(). Opening, the context menu and the upload commands hand chosen files to
 * callback_.
 */
#include "ui/explorer_view.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "core/resources.h"
#include "core/routines.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "ui/view_assets.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

using platform::win32::fromWide;
using platform::win32::wide;

// Window class registered by create() and used for the view's own child window.
constexpr wchar_t kClass[] = L"BrevlinExplorerView";
constexpr int kListId = 1;
constexpr int kTabsId = 2;
constexpr int kTabsHeight = 25;
constexpr int kHeaderHeight = 40;
constexpr int kHostHeight = 24;  // the history panel at the header's top; the status line below it
constexpr UINT_PTR kWatchTimer = 1;
// Private message that the history panel posts to itself; being above WM_APP it does not collide
// with system messages.
constexpr UINT kPickMessage = WM_APP + 1;
constexpr COLORREF kHeaderColour = RGB(210, 210, 210);
// String resource ids: the Type text of folders and links, the status line format, and the two
// error messages.
constexpr unsigned kFolderType = 103;
constexpr unsigned kLinkType = 104;
constexpr unsigned kStatusLine = 109;
constexpr unsigned kNothingSelected = 121;
constexpr unsigned kCannotOpen = 205;
#ifndef WM_DPICHANGED_AFTERPARENT
// Defined here only when the SDK headers lack it, so the DPI case in onMessage still compiles.
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif

// Case-insensitive, so "c:\" matches the tab root "C:\", and folder names that differ only in case
// count as the same folder.
bool sameText(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(wide(a), wide(b)) == 0; }

// Joins two 32-bit halves, e.g. high 1 and low 5 give 0x100000005 (4294967301).
uint64_t join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// The shell's small icon and type name of an entry; ".." as any folder.
bool shellInfo(const std::u16string& path, bool folder, TypeCache::Entry& out) {
  SHFILEINFOW info{};
  UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME;
  DWORD attributes = 0;
  if (path == u"..") {
    // With SHGFI_USEFILEATTRIBUTES the shell does not look at the disk and answers from the
    // directory attribute, so ".." gets the generic folder icon and type.
    flags |= SHGFI_USEFILEATTRIBUTES;
    attributes = FILE_ATTRIBUTE_DIRECTORY;
  }
  (void)folder;
  // Zero means failure; `out` is then left unchanged.
  if (!SHGetFileInfoW(wide(path), attributes, &info, sizeof info, flags)) return false;
  out.icon = info.iIcon;
  out.typeName = fromWide(info.szTypeName);
  return true;
}

// Fixed, optical, removable and network drives get a tab; unknown drives, RAM disks and roots with
// no volume do not.
bool listableDrive(UINT type) {
  return type == DRIVE_FIXED || type == DRIVE_CDROM || type == DRIVE_REMOVABLE || type == DRIVE_REMOTE;
}

// The first fixed drive's root; empty when there is none.
std::u16string firstFixedDrive() {
  // Letters are tried in order, so with A: removable and C: fixed the result is "C:\".
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    const std::u16string root{letter, u':', u'\\'};
    if (GetDriveTypeW(wide(root)) == DRIVE_FIXED) return root;
  }
  return {};
}

}  // namespace

// ---- The folder history panel ---------------------------------------------------------

LocalHostPanel::~LocalHostPanel() {
  // The brush exists only after create() ran, so it is freed only then.
  if (background_) DeleteObject(background_);
}

HWND LocalHostPanel::create(HWND parent) {
  // Made once; calling create() again reuses the existing brush.
  if (!background_) background_ = CreateSolidBrush(kHeaderColour);
  return createModeless(BRV_DLG_LOCAL_HOST, parent, resourceInstance());
}

void LocalHostPanel::showHistory(const std::vector<std::u16string>& folders) {
  const HWND box = combo();
  if (!box) return;
  // The combo lists the folders in the vector's order; index 0 is selected, or none (-1) when the
  // vector is empty.
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  for (const std::u16string& folder : folders)
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(folder)));
  SendMessageW(box, CB_SETCURSEL, folders.empty() ? static_cast<WPARAM>(-1) : 0, 0);
}

INT_PTR LocalHostPanel::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CTLCOLORDLG:
    // Returning the brush paints the panel and its static text in the header colour, so the panel
    // blends into the header behind it.
    case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(background_);
    case WM_SIZE: {
      // The combo stretches with the panel; its drop-down list reaches below.
      RECT box{};
      GetWindowRect(combo(), &box);
      // Screen coordinates are mapped into the panel's client area, so box.left is the combo's
      // margin; the width keeps that margin on both sides, e.g. a 300-pixel panel with the combo
      // at x 4 gives 292. The 200-pixel height is the dropped list's extent.
      MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&box), 2);
      SetWindowPos(combo(), nullptr, 0, 0,
                   std::max(0, static_cast<int>(LOWORD(lp)) - 2 * static_cast<int>(box.left)),
                   scaled(hwnd(), 200), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case WM_COMMAND:
      // The listing fills the combo again: not while it reports its choice.
      if (LOWORD(wp) == kHistoryId && HIWORD(wp) == CBN_SELCHANGE) PostMessageW(hwnd(), kPickMessage, 0, 0);
      return TRUE;
    case kPickMessage: {
      // No selection (-1) or a failed length query leaves everything as it is.
      const LRESULT index = SendMessageW(combo(), CB_GETCURSEL, 0, 0);
      const LRESULT length = index < 0 ? -1 : SendMessageW(combo(), CB_GETLBTEXTLEN, index, 0);
      if (length < 0) return TRUE;
      // One extra unit for the terminating NUL that CB_GETLBTEXT writes.
      std::wstring text(static_cast<size_t>(length) + 1, L'\0');
      SendMessageW(combo(), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
      callback_.historyPicked(fromWide(text.c_str()));
      return TRUE;
    }
    default: return FALSE;
  }
}

// ---- The view --------------------------------------------------------------------------

ExplorerView::ExplorerView(ExplorerViewCallback& callback)
    : callback_(callback), list_(*this, *this), host_(*this) {}

ExplorerView::~ExplorerView() {
  // The change handle is closed before the window goes away; it is separate from the window's own
  // resources.
  if (watch_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch_);
  destroy();
}

HWND ExplorerView::create(HWND parent, int id) {
  if (!registerClass({.name = kClass, .style = 0, .background = GetSysColorBrush(COLOR_WINDOW)}))
    return nullptr;
  // The window is created visible.
  if (!createChild(kClass, parent, id, true)) return nullptr;
  RECT area{};
  GetClientRect(hwnd(), &area);
  dpi_ = windowDpi(hwnd());
  tabs_ = createTabStrip(hwnd(), kTabsId);
  // A failure at any step tears the whole view down and returns null. The history panel is a child
  // of the header, so layout() places it at the header's 0,0.
  if (!tabs_ || !header_.create(hwnd()) || !host_.create(header_.hwnd()) || !list_.create(hwnd(), kListId)) {
    destroy();
    return nullptr;
  }
  ShowWindow(host_.hwnd(), SW_SHOW);
  header_.setFont(L"Tahoma", 10, FW_NORMAL);
  header_.setColors(kHeaderColour, RGB(0, 0, 0));
  // The header's text is bottom-aligned, so the status line sits below the history panel at the
  // header's top.
  header_.setFormat(DT_SINGLELINE | DT_BOTTOM | DT_END_ELLIPSIS | DT_NOPREFIX);
  // The font is kept as a member so it outlives the WM_SETFONT that uses it; it is replaced when
  // the DPI changes.
  tabFont_ = messageFont(dpi_);
  SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(tabFont_.get()), TRUE);
  fillDriveTabs();
  // The rows' pictures are the shell's own small icons.
  SHFILEINFOW info{};
  // With SHGFI_SYSICONINDEX the call returns the system image list itself; the icon indices
  // shellInfo stores for each row index into this same list.
  const auto system = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (system) ListView_SetImageList(list_.listHwnd(), system, LVSIL_SMALL);
  // Columns start with zero width; sizeColumns gives them their widths.
  list_.addColumn(loadString(401), 0);
  list_.addColumn(loadString(405), 0);
  list_.addColumn(loadString(402), 0, LVCFMT_RIGHT);
  list_.addColumn(loadString(406), 0);
  // The client width can still be 0 here; columnsSized_ then stays false and the first non-zero
  // WM_SIZE sizes the columns.
  sizeColumns(area.right);
  layout();
  SetTimer(hwnd(), kWatchTimer, kExplorerWatchMs, nullptr);
  return hwnd();
}

void ExplorerView::fillDriveTabs() {
  // Bit i stands for letter 'A' + i, e.g. a mask of 0b101 gives A: and C:.
  const DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    std::u16string root{static_cast<char16_t>(u'A' + i), u':', u'\\'};
    if (!listableDrive(GetDriveTypeW(wide(root)))) continue;
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // The text points into `root`, which lives until the insertion returns.
    item.pszText = reinterpret_cast<wchar_t*>(root.data());
    // Tabs are appended at drives_.size() and the root is kept only when the insertion succeeded,
    // so tab index i always names drives_[i].
    if (TabCtrl_InsertItem(tabs_, static_cast<int>(drives_.size()), &item) >= 0) drives_.push_back(root);
  }
}

void ExplorerView::sizeColumns(int width) {
  columnsSized_ = width > 0;
  // Tenths of the width, split 3:2:2:3, e.g. 800 pixels give a unit of 80 and widths 240, 160,
  // 160, 240. With no width, 400 pixels scaled to the DPI are split the same way.
  const int unit = (width > 0 ? width : scaled(hwnd(), 400)) / 10;
  const int widths[kColumns] = {3 * unit, 2 * unit, 2 * unit, 3 * unit};
  for (int c = 0; c < kColumns; ++c) ListView_SetColumnWidth(list_.listHwnd(), c, std::max(widths[c], 0));
}

void ExplorerView::layout() {
  if (!hwnd()) return;
  RECT r;
  GetClientRect(hwnd(), &r);
  // Each height is clamped so that nothing reaches past the client area.
  const int strip = std::min<int>(scaled(hwnd(), kTabsHeight), r.bottom);
  // Only the tabs' row of the tab control shows; the header covers its page.
  MoveWindow(tabs_, 0, 0, r.right, std::min<int>(strip + scaled(hwnd(), 10), r.bottom), TRUE);
  const int header = std::min<int>(scaled(hwnd(), kHeaderHeight), r.bottom - strip);
  MoveWindow(header_.hwnd(), 0, strip, r.right, header, TRUE);
  // Raised above the tab control, which overlaps it, so the tab control's page stays hidden.
  SetWindowPos(header_.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  MoveWindow(host_.hwnd(), 0, 0, r.right, std::min(scaled(hwnd(), kHostHeight), header), TRUE);
  // The list fills what is left; its height never goes below zero.
  MoveWindow(list_.hwnd(), 0, strip + header, r.right,
             std::max(0, static_cast<int>(r.bottom) - strip - header), TRUE);
}

// ---- Listing ----------------------------------------------------------------------------

bool ExplorerView::setFilters(bool system, bool hidden, bool links) {
  const HideFilters next{system, hidden, links};
  // Written as !(==) because HideFilters only needs to provide equality.
  const bool changed = !(next == filters_);
  filters_ = next;
  return changed;
}

void ExplorerView::refresh() {
  // The current folder may be gone, e.g. deleted or on an ejected drive. When no fixed drive
  // exists either, the view stays as it was.
  if (listFolder(current_, How::kAgain)) return;
  const std::u16string drive = firstFixedDrive();
  if (!drive.empty()) listFolder(drive, How::kOpened);
}

bool ExplorerView::openFolder(const std::u16string& folder) { return listFolder(folder, How::kOpened); }

bool ExplorerView::listFolder(std::u16string folder, How how, const std::u16string& left) {
  if (folder.empty()) {
    // An empty folder means the Documents folder or, when that is not known, the process's current
    // directory.
    if (!platform::documentsFolder(folder)) {
      wchar_t here[MAX_PATH] = L"";
      GetCurrentDirectoryW(MAX_PATH, here);
      folder = fromWide(here);
    }
  }
  // A trailing backslash lets "*.*" be appended directly and keeps current_ comparable across
  // listings.
  folder = withBackslash(folder);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wide(folder + u"*.*"), &found);
  // Failing before any state changes leaves the view exactly as it was, which refresh() and
  // openOrComplain() rely on.
  if (search == INVALID_HANDLE_VALUE) return false;
  // A wait cursor for the search and listing; the previous cursor is restored at the end.
  const HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  std::vector<FolderEntry> entries;
  do {
    // dwReserved0 holds the reparse tag only for reparse points, so other entries store 0.
    const bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Every entry the search returns is collected; filtering is left to listRows.
    entries.push_back({fromWide(found.cFileName), found.dwFileAttributes, reparse ? found.dwReserved0 : 0,
                       join(found.nFileSizeHigh, found.nFileSizeLow),
                       join(found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime)});
  } while (FindNextFileW(search, &found));
  FindClose(search);

  // The place is read only for a repeat of the same folder, and before rows_ is replaced, because
  // place() reads keys from the old rows.
  const bool sameFolder = how == How::kAgain && sameText(folder, current_);
  const ListPlace before = sameFolder ? place() : ListPlace{};
  const std::u16string drive = driveOfFolder(folder);
  const auto tab =
      std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) { return sameText(d, drive); });
  // -1 clears the tab selection when the folder's drive has no tab.
  TabCtrl_SetCurSel(tabs_, tab == drives_.end() ? -1 : static_cast<int>(tab - drives_.begin()));
  current_ = folder;
  // The history and its combo are updated on every successful listing.
  pushFolderHistory(history_, folder);
  host_.showHistory(history_);

  Listing listing = listRows(folder, entries, filters_, types_, &shellInfo);
  rows_ = std::move(listing.folders);
  // Folders come first, then files.
  rows_.insert(rows_.end(), std::make_move_iterator(listing.files.begin()),
               std::make_move_iterator(listing.files.end()));
  // The list is refreshed after rows_ changes so that its row count and cells match, and before
  // restorePlace, which reads display positions from it.
  list_.refresh();
  // The count shown is of files only; folders are not counted.
  header_.setText(statusLineText(loadString(kStatusLine), static_cast<int32_t>(listing.files.size()),
                                 listing.shellQueries));
  restorePlace(before, sameFolder, left);
  // The watch is re-armed on the folder now shown.
  watch();
  SetCursor(cursor);
  return true;
}

ListPlace ExplorerView::place() const {
  ListPlace out;
  // Rows are remembered by key rather than index, since indexes change with the new listing.
  for (int row : list_.selectedRows()) out.selected.push_back(rowKey(row));
  if (const int focused = list_.focusedRow(); focused >= 0) out.focused = rowKey(focused);
  // The top index is a display position; rowAt turns it into a row of the possibly sorted list.
  if (const int top = list_.rowAt(ListView_GetTopIndex(list_.listHwnd())); top >= 0) out.top = rowKey(top);
  return out;
}

void ExplorerView::restorePlace(const ListPlace& before, bool sameFolder, const std::u16string& left) {
  std::vector<std::u16string> keys;
  // Keys are collected in display order, so the selection computed from them is in display
  // positions.
  for (int pos = 0, n = rowCount(); pos < n; ++pos)
    if (const int row = list_.rowAt(pos); row >= 0) keys.push_back(rowKey(row));
  const ListSelection s = selectionAfterListing(keys, sameFolder, before, left);
  const HWND lv = list_.listHwnd();
  // Index -1 applies to every item: the old selection and focus are cleared first.
  ListView_SetItemState(lv, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (int pos : s.selected) ListView_SetItemState(lv, pos, LVIS_SELECTED, LVIS_SELECTED);
  if (s.focused >= 0) ListView_SetItemState(lv, s.focused, LVIS_FOCUSED, LVIS_FOCUSED);
  RECT item{};
  if (s.top >= 0 && ListView_GetItemRect(lv, 0, &item, LVIR_BOUNDS)) {
    // In report view the scroll is in pixels, so rows are multiplied by a row's height, e.g.
    // target top 10, current top 0 and 17-pixel rows scroll 170 pixels.
    ListView_Scroll(lv, 0, (s.top - ListView_GetTopIndex(lv)) * (item.bottom - item.top));
  } else if (!sameFolder) {
    if (s.focused >= 0) ListView_EnsureVisible(lv, s.focused, FALSE);
  }
}

void ExplorerView::watch() {
  // One watch at a time: the previous handle is closed first.
  if (watch_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch_);
  // Names and sizes in this folder only; without a watch it is not listed again by itself.
  watch_ = FindFirstChangeNotificationW(
      wide(current_), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE);
}

void ExplorerView::onWatchTimer() {
  // A zero timeout only polls, so the timer never blocks the UI thread.
  if (watch_ == INVALID_HANDLE_VALUE || WaitForSingleObject(watch_, 0) != WAIT_OBJECT_0) return;
  // Re-armed before listing, so changes made during the listing signal the next tick.
  FindNextChangeNotification(watch_);
  refresh();
}

// ---- Rows ---------------------------------------------------------------------------------

int ExplorerView::rowImage(int row) const { return rows_[static_cast<size_t>(row)].icon; }

void ExplorerView::cellText(int row, int column, std::u16string& out) const {
  const ExplorerRow& r = rows_[static_cast<size_t>(row)];
  switch (column) {
    case 0: out = r.name; break;
    // Folders show one of two fixed strings, a link or a plain folder; files show the shell's type
    // name.
    case 1: out = r.folder ? loadString(r.isLink() ? kLinkType : kFolderType) : r.typeName; break;
    case 2: out = r.folder ? std::u16string() : sizeText(r.size); break;
    case 3: {
      platform::LocalTime time;
      // A time that cannot be converted leaves the cell empty.
      out = platform::fileTimeToLocal(r.writeTime, time) ? dateTimeText(time) : std::u16string();
      break;
    }
    default: out.clear(); break;
  }
}

bool ExplorerView::rowAfter(int a, int b, int column, bool byDefault) const {
  // For a column outside the four, the list's own default order is kept.
  if (column < 0 || column >= kColumns) return byDefault;
  return explorerRowAfter(rows_[static_cast<size_t>(a)], rows_[static_cast<size_t>(b)], column,
                          list_.sortDescending());
}

std::u16string ExplorerView::rowKey(int row) const { return explorerRowKey(rows_[static_cast<size_t>(row)]); }

// ---- Opening rows and uploading -----------------------------------------------------------

void ExplorerView::activated(int row) {
  // A negative row means the activation hit no row; otherwise the whole selection is acted on, not
  // just `row`.
  if (row >= 0) openRows(list_.selectedRows());
}

void ExplorerView::openRows(const std::vector<int>& rows) {
  // Exactly one selected folder is entered. Any other selection uploads each of its files and
  // skips its folders.
  if (rows.size() == 1 && rows_[static_cast<size_t>(rows.front())].folder) {
    enterFolder(rows_[static_cast<size_t>(rows.front())]);
    return;
  }
  for (int row : rows) {
    const ExplorerRow& r = rows_[static_cast<size_t>(row)];
    if (!r.folder) callback_.uploadChosenFile(current_ + r.name);
  }
}

void ExplorerView::enterFolder(const ExplorerRow& row) {
  // Links too are entered by their own path: the system follows them.
  ExplorerRow left;
  // Describes the folder being left, so that going up through ".." can select it by key in the
  // parent.
  left.name = lastFolderName(current_);
  left.folder = true;
  const std::u16string target = folderOfRow(current_, row);
  const ExplorerRow copy = row;  // the listing replaces the rows
  // The left folder's key is passed only for the parent row. On failure the list gets the focus
  // back and no message is shown.
  if (!listFolder(target, How::kOpened, copy.isParent() ? explorerRowKey(left) : std::u16string()))
    SetFocus(list_.listHwnd());
}

void ExplorerView::openOrComplain(const std::u16string& folder) {
  if (listFolder(folder, How::kOpened)) return;
  // The failed tab click or history pick changed the tab and the combo, so both are set back to
  // the folder still shown.
  callback_.showMessage(kCannotOpen, MB_ICONERROR);
  // The tab of the folder still shown.
  const std::u16string drive = driveOfFolder(current_);
  const auto tab =
      std::find_if(drives_.begin(), drives_.end(), [&](const auto& d) { return sameText(d, drive); });
  TabCtrl_SetCurSel(tabs_, tab == drives_.end() ? -1 : static_cast<int>(tab - drives_.begin()));
  host_.showHistory(history_);
  SetFocus(list_.listHwnd());
}

std::vector<int> ExplorerView::selectedFileRows() const {
  std::vector<int> files;
  for (int row : list_.selectedRows())
    if (!rows_[static_cast<size_t>(row)].folder) files.push_back(row);
  return files;
}

void ExplorerView::uploadSelection() {
  const std::vector<int> files = selectedFileRows();
  if (files.empty()) {
    callback_.showMessage(kNothingSelected, MB_ICONERROR);
    return;
  }
  for (int row : files) callback_.uploadChosenFile(current_ + rows_[static_cast<size_t>(row)].name);
}

bool ExplorerView::command(int id) {
  switch (id) {
    case BRV_CMD_EXPLORER_UPLOAD: uploadSelection(); return true;
    case BRV_CMD_EXPLORER_UPLOAD_FOCUSED:
      // Outside the list the command is still reported handled, so it is consumed without
      // uploading.
      if (GetFocus() == list_.listHwnd()) uploadSelection();
      return true;
    default: return false;
  }
}

void ExplorerView::contextMenu(int row, POINT screen) {
  (void)row;
  // The clicked row is not used; the menu depends only on the selected files: submenu 0 for one, 1
  // for several, and none at all when no file is selected.
  const size_t files = selectedFileRows().size();
  if (files == 0) return;
  Menu menu(LoadMenuW(resourceInstance(), MAKEINTRESOURCEW(BRV_MENU_EXPLORER)));
  const HMENU popup = menu ? GetSubMenu(menu.get(), files == 1 ? 0 : 1) : nullptr;
  if (!popup) return;
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND; 0 means dismissed.
  const int chosen =
      static_cast<int>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                                      screen.x, screen.y, 0, hwnd(), nullptr));
  if (chosen) command(chosen);
}

void ExplorerView::historyPicked(const std::u16string& folder) { openOrComplain(folder); }

void ExplorerView::onTabChanged() {
  const int index = TabCtrl_GetCurSel(tabs_);
  // The current selection is -1 when nothing is selected, so the index is checked against drives_.
  if (index >= 0 && index < static_cast<int>(drives_.size()))
    openOrComplain(drives_[static_cast<size_t>(index)]);
}

LRESULT ExplorerView::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      layout();
      // Columns are sized only once, at the first non-zero width, so later resizes keep the user's
      // widths.
      if (!columnsSized_ && list_.listHwnd() && LOWORD(lp) > 0) sizeColumns(LOWORD(lp));
      return 0;
    case WM_TIMER:
      if (wp == kWatchTimer) onWatchTimer();
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lp);
      // Only a change of the selected tab is acted on.
      if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) onTabChanged();
      return 0;
    }
    // Swallowed here; the list's own callback shows the menu.
    case WM_CONTEXTMENU: return 0;
    case WM_SETFOCUS:
      // The view passes its focus on to the list.
      if (list_.hwnd()) SetFocus(list_.listHwnd());
      return 0;
    // The watch timer stops before the window is destroyed.
    case WM_DESTROY: KillTimer(hwnd(), kWatchTimer); return defaultProc(msg, wp, lp);
    case WM_DPICHANGED_AFTERPARENT:
      // Scaled sizes depend on the DPI, so the font is recreated and the layout redone.
      dpi_ = windowDpi(hwnd());
      tabFont_ = messageFont(dpi_);
      SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(tabFont_.get()), TRUE);
      layout();
      return 0;
    default: return defaultProc(msg, wp, lp);
  }
}

}  // namespace brevlin::ui
