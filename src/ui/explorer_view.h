// The local files view: a row of drive tabs, a header with the folder
// history (LocalHostPanel) and the status line, and the list of the shown
// folder's subfolders and files with the shell's icons and type names. It
// lists the folder again when it changes on disk (the change watch, looked
// at every 400 ms) and hands the files the user picks to its owner for
// upload: Enter or double-click on files, the context menu, and the
// window's commands 32786 (upload the selection) and 32793 (the same when
// the list has the focus).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "resource_ids.h"
#include "ui/explorer_logic.h"
#include "ui/list_ctrl_ex.h"
#include "ui/panel_header.h"
#include "ui/win/dialog.h"
#include "ui/win/window.h"

namespace brevlin::ui {

// What the view asks of the window that holds it.
class ExplorerViewCallback {
 public:
  // A file chosen for upload (its full path).
  virtual void uploadChosenFile(const std::u16string& path) = 0;
  // A message of string `textId` with `iconFlags`, owned by the window.
  virtual void showMessage(unsigned textId, UINT iconFlags) = 0;

 protected:
  ~ExplorerViewCallback() = default;
};

// The folder history: a small panel of template 206 whose combo box (1009)
// stretches with it. Picking an entry hands the folder to `onPick`.
class LocalHostPanel : public Dialog {
 public:
  class Callback {
   public:
    virtual void historyPicked(const std::u16string& folder) = 0;

   protected:
    ~Callback() = default;
  };
  explicit LocalHostPanel(Callback& callback) : callback_(callback) {}
  ~LocalHostPanel() override;

  HWND create(HWND parent);
  // The combo's entries, the first one selected.
  void showHistory(const std::vector<std::u16string>& folders);
  HWND combo() const { return item(kHistoryId); }

  static constexpr int kHistoryId = BRV_IDC_FOLDER_HISTORY;

 protected:
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  Callback& callback_;
  HBRUSH background_ = nullptr;
};

class ExplorerView : public Window,
                     private ListCtrlExData,
                     private ListCtrlExCallback,
                     private LocalHostPanel::Callback {
 public:
  static constexpr int kColumns = 4;

  explicit ExplorerView(ExplorerViewCallback& callback);
  ~ExplorerView() override;

  // A child window of `parent`; the columns take their widths from it.
  HWND create(HWND parent, int id = 0);

  // The folder to show at the next listing (the saved "path").
  void setFolder(const std::u16string& folder) { current_ = withBackslash(folder); }
  const std::u16string& currentFolder() const { return current_; }
  // The settings "system", "hidden", "links"; true when one changed (then
  // refresh()).
  bool setFilters(bool system, bool hidden, bool links);
  // Lists the current folder again, keeping the user's place; when that
  // fails, the first fixed drive.
  void refresh();
  // Lists `folder`; false when it cannot be searched (nothing changes).
  bool openFolder(const std::u16string& folder);

  // 32786 and 32793; false for any other command.
  bool command(int id);

  ListCtrlEx& list() { return list_; }
  HWND tabsHwnd() const { return tabs_; }
  HWND historyHwnd() const { return host_.combo(); }
  const std::vector<ExplorerRow>& rows() const { return rows_; }
  const std::vector<std::u16string>& history() const { return history_; }
  std::u16string statusText() const { return header_.text(); }

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // ListCtrlExData
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  int columnCount() const override { return kColumns; }
  int rowImage(int row) const override;
  void cellText(int row, int column, std::u16string& out) const override;
  bool rowAfter(int a, int b, int column, bool byDefault) const override;
  std::u16string rowKey(int row) const override;
  // ListCtrlExCallback
  void activated(int row) override;
  void contextMenu(int row, POINT screen) override;
  // LocalHostPanel::Callback
  void historyPicked(const std::u16string& folder) override;

  // kAgain: the same folder listed again keeps the user's place by name.
  enum class How { kOpened, kAgain };
  bool listFolder(std::u16string folder, How how, const std::u16string& left = {});
  ListPlace place() const;
  void restorePlace(const ListPlace& before, bool sameFolder, const std::u16string& left);
  void watch();
  void onWatchTimer();
  void openRows(const std::vector<int>& rows);
  void enterFolder(const ExplorerRow& row);
  void openOrComplain(const std::u16string& folder);
  void uploadSelection();
  std::vector<int> selectedFileRows() const;
  void fillDriveTabs();
  void onTabChanged();
  void layout();
  void sizeColumns(int width);

  ExplorerViewCallback& callback_;
  ListCtrlEx list_;
  PanelHeader header_;
  LocalHostPanel host_;
  HWND tabs_ = nullptr;
  Font tabFont_;
  std::vector<std::u16string> drives_;  // the tabs' roots
  std::vector<ExplorerRow> rows_;       // folder rows, then file rows
  std::vector<std::u16string> history_;
  std::u16string current_;
  TypeCache types_;
  HideFilters filters_;
  HANDLE watch_ = INVALID_HANDLE_VALUE;
  int dpi_ = 96;
  bool columnsSized_ = false;
};

}  // namespace brevlin::ui
