// The transfers view: one row per queued, running, paused or finished
// transfer, downloads and uploads together, in a ListCtrlEx.
//
// Where its rows come from: the view is a Poster. It keeps its own copy of
// the rows from the notifications the managers broadcast (4 and 9 add or
// update a row by key, 5 and 10 remove one), in arrival order. Create it
// before ClientCore::create() loads the queues and it sees every row; a view
// made later takes the core's rows once with showRows(core.rows()).
//
// What it sends: after every change of the selection (and after 4, 5, 9,
// 10 and a change of lite mode) it broadcasts 21 (enable) or 22 (disable)
// with the command 505, 506 and 507 as the value; the main window sets its
// toolbar buttons from them (commandEnabled() answers the same at any time).
//
// What it does: pause, resume and remove of the selected transfers through
// the core's managers (command()), opening a finished file and showing a
// transfer in its folder. What only the window can do (the removal
// question, dialogs, lite mode) goes to the ViewsCallback.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "client/transfer_rows.h"
#include "framework/notifications.h"
#include "ui/list_ctrl_ex.h"
#include "ui/views_callback.h"
#include "ui/win/window.h"

namespace brevlin {
class ClientCore;
}

namespace brevlin::ui {

class UploadingView : public Window, public Poster, private ListCtrlExData, private ListCtrlExCallback {
 public:
  static constexpr int kColumns = 6;

  // `core` gives the managers and the "stopconfirm" setting; its managers
  // are used only once it is created (ClientCore::created()).
  UploadingView(ClientCore& core, ViewsCallback& callback);
  ~UploadingView() override;

  // A child window of `parent`; its columns get their widths from the
  // parent's client width (the main window sizes it afterwards).
  HWND create(HWND parent, int id = 0);

  // Lite mode adds the extra row (string 145) after the transfers.
  void setLiteMode(bool lite);
  bool liteMode() const { return lite_; }

  // Adds or updates these rows as notifications 4 and 9 would.
  void showRows(const std::vector<TransferRow>& rows);

  // The commands the view carries out itself, from the window's toolbar
  // and menus or its own context menu: 505 and 506 (resume or pause the
  // selected downloads, then one download tick), 32795 and 32794 (the same
  // without the tick), 507 and 32782 (remove the selected transfers, asking
  // first when "stopconfirm" is on), 32791 (show in its folder) and 32792
  // (open the file), both with exactly one selected row. False for any
  // other command.
  bool command(int id);

  // The keys of the selected transfers (without the extra row), in display
  // order: the downloads' links, the uploads' source paths.
  std::vector<std::u16string> selectedKeys() const;
  // The selected transfers' rows, in display order.
  std::vector<TransferRow> selectedTransfers() const;
  // 505, 506, 507: as last broadcast with 21 or 22.
  bool commandEnabled(int id) const;

  const std::vector<TransferRow>& rows() const { return rows_.rows(); }
  ListCtrlEx& list() { return list_; }

  // Poster: codes 4, 5, 9 and 10.
  void receive(const Notification& notification) override;

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // ListCtrlExData
  int rowCount() const override;
  int columnCount() const override { return kColumns; }
  int rowImage(int row) const override;
  void cellText(int row, int column, std::u16string& out) const override;
  bool rowAfter(int a, int b, int column, bool byDefault) const override;
  std::u16string rowKey(int row) const override;
  bool rowSorts(int row) const override;
  std::u16string rowTip(int row) const override;
  double rowPercent(int row) const override;
  // ListCtrlExCallback
  void selectionChanged() override;
  void activated(int row) override;
  void deletePressed() override;
  void contextMenu(int row, POINT screen) override;
  void refreshed() override;

  bool isExtra(int row) const;
  void sizeColumns(int width);
  void updateToolbar();
  void pauseOrResume(bool resume, bool tick);
  void removeSelected();
  void showInFolder();
  void openFile();
  int menuIndex(const std::vector<int>& rows, bool onRow) const;

  ClientCore& core_;
  ViewsCallback& callback_;
  ListCtrlEx list_;
  TransferRows rows_;
  bool lite_ = false;
  bool columnsSized_ = false;
  int enabled_[3] = {-1, -1, -1};  // 505, 506, 507: -1 not sent yet
};

}  // namespace brevlin::ui
