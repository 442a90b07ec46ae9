#include "ui/uploading_view.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "client/client_core.h"
#include "core/resources.h"
#include "core/routines.h"
#include "resource_ids.h"
#include "ui/view_assets.h"
#include "ui/win/dpi.h"
#include "ui/win/gdi.h"

namespace brevlin::ui {

namespace {

constexpr wchar_t kClass[] = L"BrevlinUploadingView";
constexpr int kListId = 1;
constexpr unsigned kExtraRowText = 145;
constexpr int kExtraImage = 5;
constexpr char16_t kNoAccount[] = u"?";
// Titles and widths (units of a 11th of the width) of the columns.
constexpr struct {
  unsigned title;
  int units;
  int format;
} kColumnsOf[UploadingView::kColumns] = {
    {401, 2, LVCFMT_LEFT}, {402, 1, LVCFMT_RIGHT},  {403, 2, LVCFMT_LEFT},
    {409, 1, LVCFMT_LEFT}, {408, 1, LVCFMT_CENTER}, {410, 3, LVCFMT_LEFT},
};
// The toolbar commands the selection enables.
constexpr int kToolbarCommands[3] = {BRV_CMD_RESUME, BRV_CMD_PAUSE, BRV_CMD_REMOVE_BUTTON};

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool textAfter(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(wide(a), wide(b)) > 0; }

bool pausedOrDownloading(const TransferRow& row) {
  return row.rowKind == kRowDownload || row.rowKind == kRowStopped;
}

// The file a row stands for: its target or source, else the name in the
// download folder.
std::u16string fileOf(const TransferRow& row, const Settings& settings) {
  if (!row.file.empty()) return row.file;
  if (row.upload) return row.path;
  return settings.destdir + row.path;
}

}  // namespace

UploadingView::UploadingView(ClientCore& core, ViewsCallback& callback)
    : core_(core), callback_(callback), list_(*this, *this) {}

UploadingView::~UploadingView() { destroy(); }

HWND UploadingView::create(HWND parent, int id) {
  if (!registerClass({.name = kClass, .style = 0})) return nullptr;
  if (!createChild(kClass, parent, id, true)) return nullptr;
  RECT area{};
  GetClientRect(hwnd(), &area);
  if (!list_.create(hwnd(), kListId)) {
    destroy();
    return nullptr;
  }
  for (const auto& column : kColumnsOf) list_.addColumn(loadString(column.title), 0, column.format);
  sizeColumns(area.right);
  list_.setImages(BRV_BMP_TRANSFERS, 16, RGB(255, 255, 255));
  list_.setProgressColumn(4);
  list_.refresh();
  return hwnd();
}

// The columns share the width the view has when it is made; a view made
// before its parent was laid out takes the first width it gets.
void UploadingView::sizeColumns(int width) {
  columnsSized_ = width > 0;
  const int unit = (width > 0 ? width : scaled(hwnd(), 660)) / 11;
  for (int c = 0; c < kColumns; ++c) ListView_SetColumnWidth(list_.listHwnd(), c, kColumnsOf[c].units * unit);
}

void UploadingView::setLiteMode(bool lite) {
  if (lite == lite_) return;
  lite_ = lite;
  list_.refresh();
}

// The toolbar follows once the list shows the change (refreshed()).
void UploadingView::rowsChanged() { list_.refresh(); }

const std::vector<TransferRow>& UploadingView::rows() const { return core_.rows(); }

// ---- Rows ---------------------------------------------------------------------------

bool UploadingView::isExtra(int row) const { return lite_ && row == static_cast<int>(rows().size()); }

int UploadingView::rowCount() const { return static_cast<int>(rows().size()) + (lite_ ? 1 : 0); }

int UploadingView::rowImage(int row) const {
  return isExtra(row) ? kExtraImage : rows()[static_cast<size_t>(row)].rowKind;
}

void UploadingView::cellText(int row, int column, std::u16string& out) const {
  out.clear();
  if (isExtra(row)) {
    if (column == 0) out = loadString(kExtraRowText);
    return;
  }
  const TransferRow& r = rows()[static_cast<size_t>(row)];
  switch (column) {
    case 0: out = r.path; break;
    case 1:
      if (r.size) out = sizeText(r.size);
      break;
    case 2: out = r.statusText; break;
    case 3: out = r.hostName; break;
    case 4: {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "%.2f", r.percent);
      out.assign(text, text + std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
      break;
    }
    case 5: out = r.progressText; break;
    default: break;
  }
}

bool UploadingView::rowAfter(int a, int b, int column, bool byDefault) const {
  if (isExtra(a) || isExtra(b)) return byDefault;
  const TransferRow& x = rows()[static_cast<size_t>(a)];
  const TransferRow& y = rows()[static_cast<size_t>(b)];
  switch (column) {
    case 0: return y.rowKind < x.rowKind;
    case 1: return x.size > y.size;
    case 2: return textAfter(x.statusText, y.statusText);
    case 3: return textAfter(x.hostName, y.hostName);
    case 4: return x.percent > y.percent;
    case 5: return textAfter(x.progressText, y.progressText);
    default: return byDefault;
  }
}

std::u16string UploadingView::rowKey(int row) const {
  // No transfer's key holds a line break.
  return isExtra(row) ? std::u16string(u"\n") : rows()[static_cast<size_t>(row)].key;
}

bool UploadingView::rowSorts(int row) const { return !isExtra(row); }

std::u16string UploadingView::rowTip(int row) const {
  return isExtra(row) ? std::u16string() : rows()[static_cast<size_t>(row)].detail;
}

double UploadingView::rowPercent(int row) const {
  return isExtra(row) ? -1.0 : rows()[static_cast<size_t>(row)].percent;
}

std::vector<TransferRow> UploadingView::selectedTransfers() const {
  std::vector<TransferRow> out;
  for (int row : list_.selectedRows())
    if (!isExtra(row)) out.push_back(rows()[static_cast<size_t>(row)]);
  return out;
}

std::vector<std::u16string> UploadingView::selectedKeys() const {
  std::vector<std::u16string> keys;
  for (int row : list_.selectedRows())
    if (!isExtra(row)) keys.push_back(rows()[static_cast<size_t>(row)].key);
  return keys;
}

std::vector<uint64_t> UploadingView::selectedIds() const {
  std::vector<uint64_t> ids;
  for (int row : list_.selectedRows())
    if (!isExtra(row)) ids.push_back(rows()[static_cast<size_t>(row)].id);
  return ids;
}

// ---- Toolbar and commands -----------------------------------------------------------

void UploadingView::updateToolbar() {
  int i = 0;  // queued, running or paused downloads (and paused uploads)
  int j = 0;  // paused ones
  int n = 0;  // transfers
  for (const TransferRow& row : selectedTransfers()) {
    ++n;
    if (pausedOrDownloading(row)) ++i;
    if (row.rowKind == kRowStopped) ++j;
  }
  const bool on[3] = {j > 0, i > j, n > 0};
  for (int c = 0; c < 3; ++c) {
    enabled_[c] = on[c] ? 1 : 0;
    callback_.toolbarState(kToolbarCommands[c], on[c]);
  }
}

bool UploadingView::commandEnabled(int id) const {
  for (int c = 0; c < 3; ++c)
    if (kToolbarCommands[c] == id) return enabled_[c] == 1;
  return false;
}

bool UploadingView::command(int id) {
  switch (id) {
    case BRV_CMD_RESUME: pauseOrResume(true, true); return true;
    case BRV_CMD_RESUME_SELECTED: pauseOrResume(true, false); return true;
    case BRV_CMD_PAUSE: pauseOrResume(false, true); return true;
    case BRV_CMD_PAUSE_SELECTED: pauseOrResume(false, false); return true;
    case BRV_CMD_REMOVE_BUTTON:
    case BRV_CMD_REMOVE: removeSelected(); return true;
    case BRV_CMD_SHOW_IN_FOLDER: showInFolder(); return true;
    case BRV_CMD_OPEN_FILE: openFile(); return true;
    default: return false;
  }
}

void UploadingView::pauseOrResume(bool resume, bool tick) {
  if (resume)
    core_.resume(selectedIds(), tick);
  else
    core_.pause(selectedIds(), tick);
}

void UploadingView::removeSelected() {
  const std::vector<uint64_t> ids = selectedIds();
  if (ids.empty()) return;
  if (core_.settings().stopconfirm && !callback_.confirmRemoval(static_cast<int>(ids.size()))) return;
  if (!core_.created()) return;
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  core_.remove(ids);
  SetCursor(previous);
}

void UploadingView::showInFolder() {
  const std::vector<TransferRow> rows = selectedTransfers();
  if (rows.size() != 1) return;
  const std::u16string path = fileOf(rows.front(), core_.settings());
  const DWORD attributes = GetFileAttributesW(wide(path));
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const std::u16string arguments = u"/select,\"" + path + u"\"";
    ShellExecuteW(nullptr, L"open", L"explorer.exe", wide(arguments), nullptr, SW_SHOWNORMAL);
    return;
  }
  const size_t slash = path.find_last_of(u"\\/");
  const std::u16string folder = slash == std::u16string::npos ? path : path.substr(0, slash + 1);
  ShellExecuteW(nullptr, L"explore", wide(folder), nullptr, nullptr, SW_SHOWNORMAL);
}

void UploadingView::openFile() {
  const std::vector<TransferRow> rows = selectedTransfers();
  if (rows.size() != 1) return;
  const std::u16string path = fileOf(rows.front(), core_.settings());
  ShellExecuteW(nullptr, L"open", wide(path), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- The list's events --------------------------------------------------------------

void UploadingView::selectionChanged() { updateToolbar(); }

void UploadingView::refreshed() { updateToolbar(); }

void UploadingView::activated(int row) {
  if (row < 0 || isExtra(row)) {
    callback_.windowCommand(BRV_CMD_DOWNLOAD);
    return;
  }
  const TransferRow& r = rows()[static_cast<size_t>(row)];
  if (r.hostName == kNoAccount)
    callback_.windowCommand(BRV_CMD_UPLOAD_TO_ACCOUNT);
  else if (r.rowKind == kRowFinished)
    ShellExecuteW(nullptr, L"open", wide(fileOf(r, core_.settings())), nullptr, nullptr, SW_SHOWNORMAL);
}

void UploadingView::deletePressed() { command(BRV_CMD_REMOVE); }

int UploadingView::menuIndex(const std::vector<int>& rows, bool onRow) const {
  std::vector<const TransferRow*> transfers;
  bool extra = false;
  for (int row : rows) {
    if (isExtra(row))
      extra = true;
    else
      transfers.push_back(&core_.rows()[static_cast<size_t>(row)]);
  }
  if (!onRow || (transfers.empty() && !extra)) return lite_ ? 4 : 5;
  if (transfers.empty()) return 4;  // the extra row alone
  const bool one = transfers.size() == 1;
  const auto all = [&](auto test) { return std::all_of(transfers.begin(), transfers.end(), test); };
  if (all([](const TransferRow* r) { return r->rowKind == kRowFinished; })) return one ? 6 : 7;
  if (all([](const TransferRow* r) { return r->hostName == kNoAccount; })) return one ? 2 : 3;
  return one ? 0 : 1;
}

void UploadingView::contextMenu(int row, POINT screen) {
  const std::vector<int> rows = list_.selectedRows();
  const int index = menuIndex(rows, row >= 0);
  Menu menu(LoadMenuW(resourceInstance(), MAKEINTRESOURCEW(BRV_MENU_TRANSFERS)));
  const HMENU popup = menu ? GetSubMenu(menu.get(), index) : nullptr;
  if (!popup) return;
  if (index == 0 || index == 1) {
    int i = 0;
    int j = 0;
    for (const TransferRow& r : selectedTransfers()) {
      if (pausedOrDownloading(r)) ++i;
      if (r.rowKind == kRowStopped) ++j;
    }
    if (j == 0) EnableMenuItem(popup, 1, MF_BYPOSITION | MF_GRAYED);
    if (i == j) EnableMenuItem(popup, 0, MF_BYPOSITION | MF_GRAYED);
    if (index == 0 && i == 0) EnableMenuItem(popup, 2, MF_BYPOSITION | MF_GRAYED);
  }
  const int chosen =
      static_cast<int>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                                      screen.x, screen.y, 0, hwnd(), nullptr));
  if (chosen && !command(chosen)) callback_.windowCommand(chosen);
}

LRESULT UploadingView::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      if (list_.hwnd()) MoveWindow(list_.hwnd(), 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      if (!columnsSized_ && list_.listHwnd() && LOWORD(lp) > 0) sizeColumns(LOWORD(lp));
      return 0;
    case WM_SETFOCUS:
      if (list_.hwnd()) SetFocus(list_.hwnd());
      return 0;
    default: return defaultProc(msg, wp, lp);
  }
}

}  // namespace brevlin::ui
