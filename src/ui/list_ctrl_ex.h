// The list of a view: a virtual (owner-data) system list view whose rows
// live in the view (ListCtrlExData). It sorts by a header click (the arrow
// shows column and direction), keeps the selection and the focused row by
// row key across sorting and updates, draws one column as progress bars,
// shows a tool tip per row and reports double-click, Enter, Delete and the
// context menu (right click, Shift+F10, the Apps key) to its owner.
//
// ListCtrlEx is a window of its own that holds the system list view and
// fills it; the list view's notifications come to this window.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <string>
#include <vector>

#include "ui/view_assets.h"
#include "ui/win/gdi.h"
#include "ui/win/window.h"

namespace brevlin::ui {

// The rows of a view. Row numbers are the view's own (0 .. rowCount()-1);
// the list maps display positions to them.
class ListCtrlExData {
 public:
  virtual int rowCount() const = 0;
  virtual int columnCount() const = 0;
  // Index into the list's image list, -1 for none.
  virtual int rowImage(int row) const = 0;
  virtual void cellText(int row, int column, std::u16string& out) const = 0;
  // True when row a belongs after row b in ascending order of `column`;
  // `byDefault` is the answer for rows the column cannot order. Must be a
  // strict order (never true both ways); equal rows keep arrival order.
  virtual bool rowAfter(int a, int b, int column, bool byDefault) const = 0;

  // What identifies a row across updates (the selection follows it).
  virtual std::u16string rowKey(int row) const = 0;
  // False for a row that never sorts: it stays after the sorted rows.
  virtual bool rowSorts(int row) const {
    (void)row;
    return true;
  }
  // The row's tool tip; empty for none.
  virtual std::u16string rowTip(int row) const {
    (void)row;
    return {};
  }
  // The bar of the progress column (ListCtrlEx::setProgressColumn), 0..100;
  // negative for a row without a bar.
  virtual double rowPercent(int row) const {
    (void)row;
    return 0.0;
  }

 protected:
  ~ListCtrlExData() = default;
};

// What the list tells its owner. Rows are data rows; -1 for none.
class ListCtrlExCallback {
 public:
  // The user changed the selection (click, keys, a drag's end, Ctrl+A).
  // Not called for the list's own refresh().
  virtual void selectionChanged() {}
  // Double-click (`row` -1 on no row) or Enter (the focused row, -1 when
  // it is not selected).
  virtual void activated(int row) { (void)row; }
  // Delete with a selection.
  virtual void deletePressed() {}
  // Right click or Shift+F10 / Apps key at `screen`: `row` is the row
  // under the click (the focused selected row from the keyboard), -1 when
  // the click is outside the rows.
  virtual void contextMenu(int row, POINT screen) {
    (void)row;
    (void)screen;
  }
  // A refresh() was carried out: the list shows the rows as they are now.
  virtual void refreshed() {}

 protected:
  ~ListCtrlExCallback() = default;
};

// The sort order: column -1 none, direction 1 descending.
class CompareItems {
 public:
  int sortColumn() const { return sortColumn_; }
  bool sortDescending() const { return sortDirection_ == 1; }

 protected:
  int sortColumn_ = -1;
  int sortDirection_ = 0;
};

class ListCtrlEx : public Window, public CompareItems {
 public:
  ListCtrlEx(ListCtrlExData& data, ListCtrlExCallback& callback);
  ~ListCtrlEx() override;

  // A child window of `parent` with the list view filling it.
  HWND create(HWND parent, int id = 0);
  // The system list view inside (for its messages).
  HWND listHwnd() const { return list_; }

  // A column of `width` pixels at the window's current DPI (the width
  // follows later DPI changes); LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER.
  int addColumn(const std::u16string& title, int width, int format = LVCFMT_LEFT);
  // The row images: bitmap `bitmapId` of the resource module (its larger
  // drawings at id + 1000 and id + 2000), images of `size96` pixels at
  // 96 DPI, `key` the transparent colour. Picked again at a new DPI.
  void setImages(int bitmapId, int size96, COLORREF key);
  // The column drawn as a progress bar (rowPercent), its text centred on it.
  void setProgressColumn(int column) { progressColumn_ = column; }

  // After the rows changed: count, order, selection (by key), redraw. The
  // work is done once the window's messages are handled, so a burst of
  // changes costs one refresh; asking for rows or selection does it first.
  void refresh();
  // Sorts by `column` (-1 for arrival order); a header click calls it.
  void sortBy(int column, bool descending);

  // Data rows: selected in display order, at a display position, focused.
  std::vector<int> selectedRows() const;
  int rowAt(int position) const;
  int positionOf(int row) const;
  int focusedRow() const;
  // Selects exactly these rows (and focuses the first); no callback.
  void selectRows(const std::vector<int>& rows);
  void selectAll();

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  // The list's and the tool tip's notifications.
  std::optional<LRESULT> onNotify(NMHDR& header) override;
  bool onSize(int width, int height) override;

 private:
  LRESULT onCustomDraw(NMLVCUSTOMDRAW* draw);
  void drawProgress(HDC dc, int position, int row);
  void onDisplayInfo(NMLVDISPINFOW* info);
  void createTips();
  static LRESULT CALLBACK listProcedure(HWND list, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self);
  int positionAt(POINT client) const;
  void onMouseMove(LPARAM lp);
  void onTipText(NMTTDISPINFOW* info);
  void onKey(const NMLVKEYDOWN* key);
  void onContextMenu(LPARAM lp);
  void onDpiChanged();
  void applyFont();
  void loadImages();
  void rebuildOrder();
  void showSortArrow();
  // The refresh, now; const queries call it when one is due.
  void flush() const;
  void doRefresh();
  void selectionChangedByUser();
  std::vector<int> selectedPositions() const;

  ListCtrlExData& data_;
  ListCtrlExCallback& callback_;
  HWND list_ = nullptr;
  HWND tips_ = nullptr;   // the rows' tool tips
  int tipPosition_ = -1;  // the row the mouse was last over
  ImageList images_;
  Font font_;
  HTHEME progressTheme_ = nullptr;
  std::vector<int> order_;                 // display position -> data row
  std::vector<std::u16string> shownKeys_;  // each position's key at the last refresh
  std::wstring tipBuffer_;                 // the shown tip's text lives here
  int bitmapId_ = 0;
  int imageSize96_ = 16;
  COLORREF imageKey_ = RGB(255, 255, 255);
  int progressColumn_ = -1;
  int dpi_ = 96;
  bool refreshing_ = false;     // selection changes of a refresh are the list's own
  bool refreshDue_ = false;     // refresh() asked, not yet done
  bool refreshPosted_ = false;  // its message is on the way
  bool selectionPosted_ = false;
};

}  // namespace brevlin::ui
