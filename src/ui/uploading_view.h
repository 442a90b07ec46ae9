// The transfers view: one row per queued, running, paused or finished
// transfer, downloads and uploads together, in a ListCtrlEx.
//
// Where its rows come from: the client core's row model (ClientCore::rows()),
// in arrival order; the window calls rowsChanged() when the core says they
// changed.
//
// What it sends: after every change of the selection (and of the rows and
// lite mode) the state of the commands 505, 506 and 507 goes to the
// ViewsCallback (toolbarState); the main window sets its toolbar buttons
// from it (commandEnabled() answers the same at any time).
//
// What it does: pause, resume and remove of the selected transfers through
// the core, by transfer id (command()), opening a finished file and showing
// a transfer in its folder. What only the window can do (the removal
// question, dialogs, lite mode) goes to the ViewsCallback.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/transfer_row.h"
#include "ui/list_ctrl_ex.h"
#include "ui/views_callback.h"
#include "ui/win/window.h"

namespace brevlin {
class ClientCore;
}

namespace brevlin::ui {

class UploadingView : public Window, private ListCtrlExData, private ListCtrlExCallback {
 public:
  static constexpr int kColumns = 6;

  // `core` gives the rows, the commands and the "stopconfirm" setting; its
  // commands are used only once it is created (ClientCore::created()).
  UploadingView(ClientCore& core, ViewsCallback& callback);
  ~UploadingView() override;

  // A child window of `parent`; its columns get their widths from the
  // parent's client width (the main window sizes it afterwards).
  HWND create(HWND parent, int id = 0);

  // Lite mode adds the extra row (string 145) after the transfers.
  void setLiteMode(bool lite);
  bool liteMode() const { return lite_; }

  // The core's rows changed: the list shows them again.
  void rowsChanged();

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
  // Their transfer ids, in display order.
  std::vector<uint64_t> selectedIds() const;
  // The selected transfers' rows, in display order.
  std::vector<TransferRow> selectedTransfers() const;
  // 505, 506, 507: as last sent to toolbarState().
  bool commandEnabled(int id) const;

  const std::vector<TransferRow>& rows() const;
  ListCtrlEx& list() { return list_; }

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
  bool lite_ = false;
  bool columnsSized_ = false;
  int enabled_[3] = {-1, -1, -1};  // 505, 506, 507: -1 not sent yet
};

}  // namespace brevlin::ui
