// The links view: a row of account tabs (one per upload group, its image the
// group's state), two header lines (the selected account and its state) and
// the list of links the service returned for that account's uploads.
//
// Where its data comes from: the client core's group rows, which the window
// hands on as the core reports them (groupChanged, groupShown, groupClosed,
// linkAdded); the view keeps the tabs by account key and its own copy of the
// shown group's links. A click on a tab asks the core to show that account
// (ClientCore::showAccount); the answer comes back as groupShown. Create it
// before ClientCore::create() and it sees every group; a view made later
// takes them once with showGroups(core.groupRows()).
//
// Its own commands (from its context menu, or the window's menus through
// command()): 32783 copy the selected links, 32784 open the first selected
// link, 32787 save the selected links to a file. Double-click or Enter on
// one row opens its link.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "client/client_core.h"
#include "platform/clock.h"
#include "ui/list_ctrl_ex.h"
#include "ui/panel_header.h"
#include "ui/view_assets.h"
#include "ui/views_callback.h"
#include "ui/win/window.h"

namespace brevlin::ui {

class LinksView : public Window, private ListCtrlExData, private ListCtrlExCallback {
 public:
  static constexpr int kColumns = 4;

  struct LinkRow {
    std::u16string name;
    uint64_t size = 0;
    platform::LocalTime time;  // all zero when the link's time text is not a date
    std::u16string link;
  };

  LinksView(ClientCore& core, ViewsCallback& callback);
  ~LinksView() override;

  // A child window of `parent`; column widths from the parent's client width.
  HWND create(HWND parent, int id = 0);

  // The account key of the selected tab; empty when there is none. Files
  // the window adds to the uploads go to this account.
  std::u16string selectedAccount() const;
  // Tabs for these groups (the first becomes the selected one when none
  // is), and the links of the selected one.
  void showGroups(const std::vector<ClientCore::GroupRow>& groups);

  // 32783, 32784, 32787; false for any other command.
  bool command(int id);

  // The links joined for the clipboard and the file: CR LF between them,
  // none after the last.
  std::u16string selectedLinksText() const;
  // Writes that text to `path` (ANSI), replacing the file; false when it
  // cannot be created or written.
  bool saveLinksTo(const std::u16string& path) const;

  const std::vector<LinkRow>& rows() const { return rows_; }
  // The two header lines: the selected account, its state.
  std::u16string accountText() const { return account_.text(); }
  std::u16string headerText() const { return state_.text(); }
  ListCtrlEx& list() { return list_; }
  HWND tabsHwnd() const { return tabs_; }

  // What the core reports of the groups (ClientCoreCallback's calls of the
  // same names): a new group gets its tab (the first one is shown), a
  // shown group is selected with its links, a closed one loses its tab, a
  // link of the shown group is added to the list.
  void groupChanged(const GroupRow& group);
  void groupShown(const GroupRow& group);
  void groupClosed(const std::u16string& key);
  void linkAdded(const std::u16string& key, const CompletedUpload& link);

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // ListCtrlExData
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  int columnCount() const override { return kColumns; }
  int rowImage(int) const override { return -1; }
  void cellText(int row, int column, std::u16string& out) const override;
  bool rowAfter(int a, int b, int column, bool byDefault) const override;
  std::u16string rowKey(int row) const override;
  // ListCtrlExCallback
  void activated(int row) override;
  void contextMenu(int row, POINT screen) override;

  int findTab(const std::u16string& key) const;
  int addTab(const std::u16string& key);
  bool insertTab(int index);
  void selectTab(int index);
  void onGroupClosed(const std::u16string& key);
  void onTabChanged();
  void setTabState(int index, int state, const std::u16string& text);
  void showLinks(const std::vector<CompletedUpload>& links);
  void layout();
  void sizeColumns(int width);
  void loadTabImages();
  void copyLinks();
  void openLink();
  void saveLinks();

  ClientCore& core_;
  ViewsCallback& callback_;
  ListCtrlEx list_;
  PanelHeader account_;
  PanelHeader state_;
  HWND tabs_ = nullptr;
  ImageList tabImages_;
  Font tabFont_;
  std::vector<std::u16string> tabKeys_;  // the tabs' accounts, in tab order
  std::vector<int> tabStates_;           // their groups' states
  int selected_ = -1;                    // the tab shown
  std::vector<LinkRow> rows_;
  int dpi_ = 96;
  bool columnsSized_ = false;
};

// A link record's time text, "year-month-day hour:minute:second" in
// decimal numbers; all zero unless year, month and day are there and not 0.
platform::LocalTime linkTimeFromText(const std::u16string& text);

}  // namespace brevlin::ui
