// The transfers view and the links view in a plain window, on a real window
// system: rows and groups arrive as the client core reports them, and the
// checks read what the user sees through the list view's own messages.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/client_core.h"
#include "core/resources.h"
#include "core/routines.h"
#include "download/download_network.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "resource_ids.h"
#include "ui/border_window.h"
#include "ui/links_view.h"
#include "ui/panel_header.h"
#include "ui/uploading_view.h"
#include "ui/win/dpi.h"
#include "upload/upload_network.h"
#include "views_support.h"

namespace brevlin::ui {
namespace {

using test::core;
using test::downloadsFolder;
using test::folder;
using test::itemText;
using test::pump;

// ---- The transfers view ----------------------------------------------------------------

TransferRow download(const std::u16string& key, int kind, uint64_t size, double percent,
                     const std::u16string& status = u"Downloading", const std::u16string& host = u"m1") {
  TransferRow row;
  // Hashing the key gives the same id each time, so sending a row again with the same key names
  // the same transfer; the update and drop checks below depend on this.
  row.id = std::hash<std::u16string>{}(key);  // one transfer per key here
  row.key = key;
  // With no '/' in the key, find_last_of returns npos, and npos + 1 wraps to 0, so the whole key
  // is kept; "up" and "waiting.txt" stay whole this way.
  row.path = key.substr(key.find_last_of(u'/') + 1);
  row.size = size;
  row.statusText = status;
  row.hostName = host;
  row.progressText = u"progress " + row.path;
  row.percent = percent;
  row.rowKind = kind;
  // A kRowUpload or kRowDownload row sets neither flag; only kRowFinished and kRowStopped set one.
  row.finished = kind == kRowFinished;
  row.paused = kind == kRowStopped;
  return row;
}

TransferRow upload(const std::u16string& path, const std::u16string& host, int kind = kRowUpload) {
  // Every upload has size 1000, percent 0 and status "Waiting"; only the server text changes, and
  // "?" is the value the tests use for one that waits for an account.
  TransferRow row = download(path, kind, 1000, 0.0, u"Waiting", host);
  // The whole path is restored because download() cut it at '/', and a Windows path has none. The
  // view therefore shows "C:\\c.txt" in full, as the order checks expect.
  row.path = path;
  row.upload = true;
  return row;
}

using test::dropRow;
using test::sendRow;
using test::shell;

// A group as the core reports it to the views.
GroupRow rowOf(const UploadGroup& g) {
  // The group's text comes from ClientCore::groupStateText() with the account's project. The
  // connected state in the links tests therefore shows "project of alice".
  return {g.accountKey(), g.state, ClientCore::groupStateText(g.state, g.account.project), g.completed};
}

class TransfersViewTest : public test::ViewsTest {
 protected:
  void SetUp() override {
    // ViewsTest::SetUp fails the test early when the shared core did not start or the host window
    // is missing.
    ViewsTest::SetUp();
    // The core and shell are shared by the whole run, so rows left by an earlier test are dropped
    // before this view exists.
    test::dropAllRows();
    view = std::make_unique<UploadingView>(core(), callback);
    // The view is registered with the shell before its window is made, so sendRow() reaches it
    // from the start.
    shell().rows = view.get();
    ASSERT_NE(view->create(host.hwnd()), nullptr);
    host.place(view->hwnd());
    list = view->list().listHwnd();
    // The view refreshes through posted messages, so nothing shows until these are handled.
    pump();
  }
  void TearDown() override {
    // The view is taken from the shell before it is destroyed, so later core events are not
    // forwarded to a freed object.
    shell().rows = nullptr;
    view.reset();
    test::dropAllRows();
    // WithoutStopConfirmNothingIsAsked turns the question off on the shared core; it is turned
    // back on here so later tests are asked again.
    core().settings().stopconfirm = 1;
    ViewsTest::TearDown();
  }

  // Column 0 of every shown row, top to bottom.
  std::vector<std::u16string> names() const {
    std::vector<std::u16string> out;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) out.push_back(itemText(list, i, 0));
    return out;
  }
  int positionOf(const std::u16string& name) const {
    // Reads the item count on every pass. It returns the first row whose name matches, or -1 when
    // no row does.
    for (int i = 0; i < ListView_GetItemCount(list); ++i)
      if (itemText(list, i, 0) == name) return i;
    return -1;
  }
  // Selects these rows as the user would (the list reports the change).
  void select(const std::vector<std::u16string>& rows) {
    // Index -1 applies the state to every row, which clears all selection and focus first. A row
    // selected earlier is not carried into the new selection.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (const auto& name : rows) {
      // An ASSERT failure here returns only from select(), but gtest still marks the test as
      // failed.
      const int pos = positionOf(name);
      ASSERT_GE(pos, 0) << "no row " << test::narrow(name);
      // Each named row is selected and focused in turn, so the last name given ends up with the
      // focus.
      ListView_SetItemState(list, pos, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Runs whatever the view posted in reaction to the change before the test reads the toolbar
    // states or the keys.
    pump();
  }
  void clickHeader(int column) {
    // The header tells the list of a click, which sorts.
    const HWND header = ListView_GetHeader(list);
    // Builds the notification the header sends when a column is left-clicked (iButton 0). It goes
    // to the list, which is the header's parent and so the window the header itself would notify.
    NMHEADERW click{};
    click.hdr.hwndFrom = header;
    click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(header));
    click.hdr.code = HDN_ITEMCLICKW;
    click.iItem = column;
    click.iButton = 0;
    SendMessageW(list, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    pump();
  }
  int headerSortFlags(int column) const {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(list), column, &item);
    // Keeps only the sort-arrow bits: HDF_SORTUP, HDF_SORTDOWN, or 0 for a column without an
    // arrow.
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
  }
  int image(int position) const {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = position;
    // Asks only for the icon index. The checks compare it with the row kind, and with 5 for the
    // extra row.
    ListView_GetItem(list, &item);
    return item.iImage;
  }

  std::unique_ptr<UploadingView> view;
  HWND list = nullptr;
};

TEST_F(TransfersViewTest, ColumnsShowTheRowTexts) {
  TransferRow d = download(u"http://h/f/movie.mkv", kRowDownload, 3 * 1024 * 1024, 42.5);
  TransferRow u = upload(u"C:\\data\\notes.txt", u"?");
  u.size = 0;
  sendRow(d);
  sendRow(u);
  pump();
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  const std::vector<std::u16string> titles = test::columnTitles(list);
  // The six headers come from string resources, in this order: 401, 402, 403, 409, 408, 410.
  EXPECT_EQ(titles, (std::vector<std::u16string>{loadString(401), loadString(402), loadString(403),
                                                 loadString(409), loadString(408), loadString(410)}));
  // 42.5 percent is expected to show with two decimals, as "42.50".
  const std::u16string first[] = {u"movie.mkv", sizeText(3 * 1024 * 1024), u"Downloading", u"m1",
                                  u"42.50",     u"progress movie.mkv"};
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(test::narrow(itemText(list, 0, c)), test::narrow(first[c])) << "column " << c;
  // A size of 0 is expected to leave the size column empty rather than show a zero size.
  EXPECT_EQ(itemText(list, 1, 1), u"") << "a size of 0 shows nothing";
  EXPECT_EQ(itemText(list, 1, 3), u"?");
  // Each row's icon index equals its row kind.
  EXPECT_EQ(image(0), kRowDownload);
  EXPECT_EQ(image(1), kRowUpload);
}

TEST_F(TransfersViewTest, RowsUpdateInPlaceAndAFinishedDownloadKeepsItsPlace) {
  sendRow(download(u"http://h/a.zip", kRowDownload, 10, 1));
  sendRow(download(u"http://h/b.zip", kRowDownload, 20, 2));
  sendRow(upload(u"C:\\c.txt", u"alice"));
  pump();
  // Same key, so same id: this updates row a.zip instead of adding a fourth row.
  TransferRow a = download(u"http://h/a.zip", kRowDownload, 10, 50, u"Finishing...");
  sendRow(a);
  pump();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"a.zip", u"b.zip", u"C:\\c.txt"}));
  EXPECT_EQ(itemText(list, 0, 2), u"Finishing...");
  // The download finishes under its id: its row changes where it is.
  sendRow(download(u"http://h/a.zip", kRowFinished, 10, 100, u"Finished"));
  pump();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"a.zip", u"b.zip", u"C:\\c.txt"}));
  EXPECT_EQ(image(0), kRowFinished);
  // The dropped row is built again from the same path and gets the same id, so only the upload
  // goes.
  dropRow(upload(u"C:\\c.txt", u"alice"));
  pump();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"a.zip", u"b.zip"}));
}

// Rows whose every column orders them differently, so each column's sort shows.
struct SortCase {
  int column;
  // Column 0 texts in ascending order. The descending order is checked as the exact reverse.
  std::vector<std::u16string> ascending;  // column 0 texts, top to bottom
};

TEST_F(TransfersViewTest, SortsByEachColumnBothWaysAndTheExtraRowStaysLast) {
  // Each column orders the three rows differently, so a sort by the wrong column would fail. For
  // example, sizes 300/100/200 give two, three, one, while percents 10/90/50 give one, three, two.
  TransferRow r1 = download(u"http://h/one", kRowFinished, 300, 10, u"beta", u"Zed");
  r1.progressText = u"c";
  TransferRow r2 = download(u"http://h/two", kRowDownload, 100, 90, u"Alpha", u"yak");
  r2.progressText = u"A";
  TransferRow r3 = download(u"http://h/three", kRowStopped, 200, 50, u"gamma", u"xen");
  r3.progressText = u"b";
  for (const auto& r : {r1, r2, r3}) sendRow(r);
  // Lite mode adds the extra row, and each sort is expected to keep it at the bottom in both
  // directions.
  view->setLiteMode(true);
  pump();
  const std::u16string extra = loadString(145);
  const SortCase cases[] = {
      {0, {u"two", u"one", u"three"}},  // row kind 0, 2, 3
      {1, {u"two", u"three", u"one"}},  // size
      {2, {u"two", u"one", u"three"}},  // status, ignoring case
      {3, {u"three", u"two", u"one"}},  // server, ignoring case
      {4, {u"one", u"three", u"two"}},  // percent
      {5, {u"two", u"three", u"one"}},  // details, ignoring case
  };
  for (const auto& c : cases) {
    // The first click on a column sorts ascending, even right after another column was left
    // descending. A second click on the same column reverses it.
    clickHeader(c.column);
    std::vector<std::u16string> want = c.ascending;
    want.push_back(extra);
    EXPECT_EQ(names(), want) << "ascending by column " << c.column;
    EXPECT_EQ(headerSortFlags(c.column), HDF_SORTUP);
    clickHeader(c.column);
    want.assign(c.ascending.rbegin(), c.ascending.rend());
    want.push_back(extra);
    EXPECT_EQ(names(), want) << "descending by column " << c.column;
    EXPECT_EQ(headerSortFlags(c.column), HDF_SORTDOWN);
    // Only the sorted column may show an arrow; the arrow of the column sorted before must be
    // cleared.
    for (int other = 0; other < UploadingView::kColumns; ++other) {
      if (other != c.column) {
        EXPECT_EQ(headerSortFlags(other), 0) << "arrow left on column " << other;
      }
    }
  }
}

TEST_F(TransfersViewTest, SelectionFollowsItsRowsThroughSortingAndUpdates) {
  for (int i = 0; i < 5; ++i)
    sendRow(download(u"http://h/f" + std::u16string(1, u'0' + i), kRowDownload, 100 - i, i));
  pump();
  select({u"f1", u"f3"});
  clickHeader(1);  // by size: f4 first
  EXPECT_EQ(names().front(), u"f4");
  // The keys come back in shown order. After the sort the order is f4, f3, f2, f1, f0, so f3 comes
  // before f1.
  EXPECT_EQ(view->selectedKeys(), (std::vector<std::u16string>{u"http://h/f3", u"http://h/f1"}));
  // A row is removed and a row is added, each of which moves positions. The selection must still
  // be on the same two transfers.
  dropRow(download(u"http://h/f4", kRowDownload, 0, 0));
  sendRow(download(u"http://h/f9", kRowDownload, 1, 0));
  pump();
  EXPECT_EQ(view->selectedKeys(), (std::vector<std::u16string>{u"http://h/f3", u"http://h/f1"}));
  EXPECT_EQ(ListView_GetSelectedCount(list), 2u);
}

TEST_F(TransfersViewTest, LiteModeAddsTheExtraRow) {
  sendRow(download(u"http://h/a", kRowDownload, 1, 0));
  pump();
  view->setLiteMode(true);
  pump();
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(itemText(list, 1, 0), loadString(145));
  for (int c = 1; c < 6; ++c) EXPECT_EQ(itemText(list, 1, c), u"") << "column " << c;
  // The extra row shows icon 5 and empty texts in columns 1 to 5.
  EXPECT_EQ(image(1), 5);
  select({loadString(145)});
  // Selecting only the extra row gives no keys, so Remove stays off.
  EXPECT_TRUE(view->selectedKeys().empty()) << "the extra row is no transfer";
  EXPECT_FALSE(view->commandEnabled(BRV_CMD_REMOVE_BUTTON));
  view->setLiteMode(false);
  pump();
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"a"}));
}

// What the toolbar is told after a selection: 505 resume, 506 pause, 507 remove.
struct ToolbarCase {
  const char* what;
  std::vector<std::u16string> selected;
  bool resume, pause, remove;
};

TEST_F(TransfersViewTest, TheSelectionEnablesAndDisablesTheToolbarCommands) {
  sendRow(download(u"http://h/running", kRowDownload, 1, 0));
  sendRow(download(u"http://h/paused", kRowStopped, 1, 0));
  sendRow(download(u"http://h/done", kRowFinished, 1, 100));
  sendRow(download(u"http://h/done2", kRowFinished, 1, 100));
  sendRow(upload(u"up", u"alice"));
  pump();
  const ToolbarCase cases[] = {
      {"finished rows only", {u"done", u"done2"}, false, false, true},
      {"a paused download", {u"paused"}, true, false, true},
      {"a running download", {u"running"}, false, true, true},
      {"running and paused", {u"running", u"paused"}, true, true, true},
      {"an upload", {u"up"}, false, false, true},
      {"nothing any more", {}, false, false, false},
  };
  for (const auto& c : cases) {
    // Clears the toolbar log, so lastState() sees only what this selection sent.
    callback.clear();
    // An empty list clears the selection, and the last case then expects every command disabled.
    select(c.selected);
    const bool want[3] = {c.resume, c.pause, c.remove};
    const int commands[3] = {BRV_CMD_RESUME, BRV_CMD_PAUSE, BRV_CMD_REMOVE_BUTTON};
    for (int i = 0; i < 3; ++i) {
      // The expected value is -1 for a disabled command, not 0. So the view has to send the
      // disabled state explicitly; staying silent would fail.
      EXPECT_EQ(callback.lastState(commands[i]), want[i] ? 1 : -1)
          << c.what << ", command " << commands[i];
      EXPECT_EQ(view->commandEnabled(commands[i]), want[i]) << c.what;
    }
  }
}

TEST_F(TransfersViewTest, AFailedRowShowsItsCauseAsToolTip) {
  TransferRow failed =
      download(u"http://h/gone.bin", kRowDownload, 0, 0, u"The download failed, trying again");
  // The failure text goes in the row's detail, and the check below expects it as the tip.
  failed.detail = u"HTTP 404 Not Found";
  sendRow(download(u"http://h/fine.bin", kRowDownload, 5, 5));
  sendRow(failed);
  pump();
  // The failed row was sent second, and rows keep arrival order, so it is at position 1.
  EXPECT_EQ(test::narrow(test::hoverTip(list, 1)), "HTTP 404 Not Found") << "the tip shown under the mouse";
  EXPECT_EQ(test::narrow(test::hoverTip(list, 0)), "") << "a row without a failure has no tip";
  // Checks that the tip comes back after the mouse has rested on a row without one.
  EXPECT_EQ(test::narrow(test::hoverTip(list, 1)), "HTTP 404 Not Found") << "back on the failed row";
}

TEST_F(TransfersViewTest, DoubleClickAndEnterCarryOutTheRowsAction) {
  sendRow(download(u"http://h/running", kRowDownload, 1, 0));
  sendRow(upload(u"waiting.txt", u"?"));
  view->setLiteMode(true);
  pump();
  // Four double clicks, on the extra row, the waiting upload, the running download and below the
  // rows, must produce exactly the three commands expected, in that order.
  test::doubleClick(list, positionOf(loadString(145)));
  test::doubleClick(list, positionOf(u"waiting.txt"));
  test::doubleClick(list, positionOf(u"running"));
  test::doubleClick(list, -1);  // below the rows
  EXPECT_EQ(callback.commands,
            (std::vector<int>{BRV_CMD_DOWNLOAD, BRV_CMD_UPLOAD_TO_ACCOUNT, BRV_CMD_DOWNLOAD}));
  callback.commands.clear();
  select({u"waiting.txt"});
  // Enter on the selected waiting upload is expected to carry out the same command as a double
  // click.
  test::pressKey(list, VK_RETURN);
  EXPECT_EQ(callback.commands, (std::vector<int>{BRV_CMD_UPLOAD_TO_ACCOUNT}));
}

TEST_F(TransfersViewTest, TheKeyboardSelectsAllRemovesAndOpensTheMenu) {
  sendRow(download(u"http://h/running", kRowDownload, 1, 0));
  sendRow(download(u"http://h/done", kRowFinished, 1, 100));
  pump();
  // Delete with nothing selected must not ask the removal question.
  test::pressKey(list, VK_DELETE);
  EXPECT_TRUE(callback.asked.empty()) << "Delete without a selection";
  // Ctrl+A works through the thread's keyboard state, which pressWithControl sets for the key
  // press and then puts back.
  test::pressWithControl(list, 'A');
  EXPECT_EQ(ListView_GetSelectedCount(list), 2u);
  EXPECT_EQ(callback.lastState(BRV_CMD_REMOVE_BUTTON), 1);
  // Pause is enabled because the running download is among the selected rows.
  EXPECT_EQ(callback.lastState(BRV_CMD_PAUSE), 1);
  select({u"done"});
  // Both keyboard ways of opening a menu, the Apps key and Shift+F10, must give the menu of one
  // finished row, which starts with Open File.
  for (const auto& chord : {std::vector<WORD>{VK_APPS}, std::vector<WORD>{VK_SHIFT, VK_F10}}) {
    const test::ShownMenu menu = test::contextMenuOf(list, true, chord);
    ASSERT_FALSE(menu.commands.empty()) << "no menu for key " << chord.back();
    EXPECT_EQ(menu.commands.front(), BRV_CMD_OPEN_FILE);
  }
}

// The context menu a selection opens: its first command and the greyed positions.
struct MenuCase {
  const char* what;
  bool lite;
  // An empty list also clears the selection, so the menu is opened by a right click below the
  // rows.
  std::vector<std::u16string> selected;  // empty: a click outside the rows
  int firstCommand;
  std::vector<int> greyed;
};

TEST_F(TransfersViewTest, TheContextMenuFitsTheSelection) {
  sendRow(download(u"http://h/running", kRowDownload, 1, 0));
  sendRow(download(u"http://h/paused", kRowStopped, 1, 0));
  sendRow(download(u"http://h/done", kRowFinished, 1, 100));
  sendRow(download(u"http://h/done2", kRowFinished, 1, 100));
  sendRow(upload(u"wait1", u"?"));
  sendRow(upload(u"wait2", u"?"));
  sendRow(upload(u"up", u"alice"));
  pump();
  const MenuCase cases[] = {
      {"one running download", false, {u"running"}, BRV_CMD_PAUSE_SELECTED, {1}},
      {"one paused download", false, {u"paused"}, BRV_CMD_PAUSE_SELECTED, {0}},
      {"one upload", false, {u"up"}, BRV_CMD_PAUSE_SELECTED, {0, 1, 2}},
      {"running and paused", false, {u"running", u"paused"}, BRV_CMD_PAUSE_SELECTED, {}},
      {"two finished ones", false, {u"done", u"done2"}, BRV_CMD_REMOVE, {}},
      {"one finished", false, {u"done"}, BRV_CMD_OPEN_FILE, {}},
      {"one waiting for an account", false, {u"wait1"}, BRV_CMD_UPLOAD_TO_ACCOUNT, {}},
      {"two waiting for an account", false, {u"wait1", u"wait2"}, BRV_CMD_UPLOAD_TO_ACCOUNT, {}},
      {"outside the rows", false, {}, BRV_CMD_DOWNLOAD, {}},
      {"outside the rows, lite", true, {}, BRV_CMD_DOWNLOAD, {}},
      {"the extra row", true, {loadString(145)}, BRV_CMD_DOWNLOAD, {}},
  };
  for (const auto& c : cases) {
    // Lite mode is set for every case, so the extra row exists only in the cases that ask for it.
    view->setLiteMode(c.lite);
    pump();
    select(c.selected);
    const test::ShownMenu menu = test::contextMenuOf(list, !c.selected.empty());
    ASSERT_FALSE(menu.commands.empty()) << c.what << ": no menu";
    EXPECT_EQ(menu.commands.front(), c.firstCommand) << c.what;
    // Greyed positions count separators, while commands leave them out, so the two vectors are
    // indexed differently.
    EXPECT_EQ(menu.greyed, c.greyed) << c.what;
    if (c.selected.empty()) {
      // When the menu is opened below the rows, its last command is BRV_CMD_COMPACT exactly when
      // lite mode is on.
      EXPECT_EQ(menu.commands.back() == BRV_CMD_COMPACT, c.lite)
          << c.what << ": the full view is offered in lite mode";
    }
  }
}

using ViewsBeforeTheirWindows = test::ViewsTest;

// The main window makes its view objects first and their windows later; the
// rows and groups reported in between are there once the windows are.
TEST_F(ViewsBeforeTheirWindows, ShowWhatCameBefore) {
  UploadingView transfers(core(), callback);
  // This view is not shell().rows, so sendRow() does not reach it directly. The row it shows after
  // create() must therefore come from what the core already holds.
  sendRow(download(u"http://h/early.bin", kRowDownload, 1, 5));
  ASSERT_NE(transfers.create(host.hwnd()), nullptr);
  host.place(transfers.hwnd());
  pump();
  EXPECT_EQ(ListView_GetItemCount(transfers.list().listHwnd()), 1);
  EXPECT_EQ(itemText(transfers.list().listHwnd(), 0, 0), u"early.bin");
  // Destroyed before the links view takes the host, so only one view fills the window.
  transfers.destroy();

  LinksView links(core(), callback);
  UploadGroup alice(core().uploads());
  alice.account.accountName = u"alice";
  alice.state = kGroupConnecting;
  UploadGroup bob(core().uploads());
  bob.account.accountName = u"bob";
  bob.account.project = u"bob's project";
  bob.state = kGroupConnected;
  // The fields of a link are name, size, time text and link, in that order, as the links columns
  // below show them.
  bob.completed = {{u"b.zip", 1, u"", u"http://share/b"}};
  for (UploadGroup* g : {&alice, &bob}) links.groupChanged(rowOf(*g));
  // bob is shown before any window exists; after create() bob's tab must be the current one (index
  // 1) and its link must be listed.
  links.groupShown(rowOf(bob));
  ASSERT_NE(links.create(host.hwnd()), nullptr);
  host.place(links.hwnd());
  pump();
  const HWND tabs = links.tabsHwnd();
  ASSERT_EQ(TabCtrl_GetItemCount(tabs), 2);
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
  TCITEMW item{};
  item.mask = TCIF_IMAGE;
  TabCtrl_GetItem(tabs, 0, &item);
  // Tab image 1 is the connecting state, as in the state table of the links tests.
  EXPECT_EQ(item.iImage, 1) << "alice connecting";
  EXPECT_EQ(links.accountText(), u"bob");
  EXPECT_EQ(links.headerText(), u"bob's project");
  ASSERT_EQ(ListView_GetItemCount(links.list().listHwnd()), 1);
  EXPECT_EQ(itemText(links.list().listHwnd(), 0, 3), u"http://share/b");
  // Destroyed while the groups it was told of, which are locals here, still exist.
  links.destroy();
}

// ---- Actions on the core's downloads ----------------------------------------------------

class TransferActionsTest : public TransfersViewTest {
 protected:
  // Three downloads in the core's queue (their links lead nowhere; nothing
  // ticks them) and their rows in the view.
  void SetUp() override {
    TransfersViewTest::SetUp();
    // Links of their own in every test: removed ones stay queued until a tick.
    static int run = 0;
    const std::u16string folderOfRun =
        u"http://127.0.0.1:9/" + std::u16string(1, static_cast<char16_t>(u'a' + run++)) + u"/";
    for (const char16_t* name : {u"a.bin", u"b.bin", u"c.bin"}) {
      DownloadRequest request;
      request.link = folderOfRun + name;
      request.dir = downloadsFolder();
      ASSERT_TRUE(core().downloads().addDownload(request));
      keys.push_back(request.link);
      TransferRow row = download(request.link, kRowDownload, 1, 0);
      // Row ids come from the core instead of the key hash, so the view's commands act on the
      // core's own downloads.
      row.id = core().downloads().idOf(request.link);
      sendRow(row);
    }
    pump();
  }
  void TearDown() override {
    // Removes the three downloads from the shared core, so the next test starts with its own
    // three.
    for (const auto& key : keys) core().downloads().removeDownload(core().downloads().idOf(key));
    TransfersViewTest::TearDown();
  }
  const DownloadItem* item(const std::u16string& key) const {
    // Items marked for removal count as gone, so this returns nullptr for them as well as for
    // links that are not in the queue.
    for (const auto& i : core().downloads().items())
      if (i->record.link == key && !i->removeRequested) return i.get();
    return nullptr;
  }
  int removing() const {
    int n = 0;
    // A download counts as removing once it is gone from item() or is in the delete state.
    for (const auto& key : keys)
      if (!item(key) || item(key)->state() == kStateDelete) ++n;
    return n;
  }

  std::vector<std::u16string> keys;
};

TEST_F(TransferActionsTest, DeleteAsksOnceForThreeRowsAndRemovesThemOnYes) {
  select({u"a.bin", u"b.bin", u"c.bin"});
  // The first Delete is answered No, and the second Yes, so the three selected rows are counted in
  // both questions.
  callback.answer = false;
  test::pressKey(list, VK_DELETE);
  EXPECT_EQ(callback.asked, (std::vector<int>{3}));
  EXPECT_EQ(removing(), 0) << "No keeps them";
  callback.answer = true;
  test::pressKey(list, VK_DELETE);
  // Yes does not skip the question the next time; it is asked again with the same count.
  EXPECT_EQ(callback.asked, (std::vector<int>{3, 3}));
  EXPECT_EQ(removing(), 3);
}

TEST_F(TransferActionsTest, WithoutStopConfirmNothingIsAsked) {
  // With stopconfirm 0, removal goes ahead without calling confirmRemoval().
  core().settings().stopconfirm = 0;
  select({u"b.bin"});
  EXPECT_TRUE(view->command(BRV_CMD_REMOVE));
  EXPECT_TRUE(callback.asked.empty());
  EXPECT_EQ(removing(), 1);
  ASSERT_NE(item(keys[0]), nullptr);
  // keys[0] is a.bin, which was not selected, so it must keep a state other than delete.
  EXPECT_NE(item(keys[0])->state(), kStateDelete) << "only the selected one goes";
}

TEST_F(TransferActionsTest, PauseAndResumeActOnTheSelectedDownloads) {
  select({u"a.bin", u"c.bin"});
  EXPECT_TRUE(view->command(BRV_CMD_PAUSE_SELECTED));
  EXPECT_EQ(item(keys[0])->record.paused, 1);
  // keys[1] is b.bin, the download that was not selected.
  EXPECT_EQ(item(keys[1])->record.paused, 0) << "not selected";
  EXPECT_EQ(item(keys[2])->record.paused, 1);
  EXPECT_TRUE(view->command(BRV_CMD_RESUME_SELECTED));
  EXPECT_EQ(item(keys[0])->record.paused, 0);
  EXPECT_EQ(item(keys[2])->record.paused, 0);
  // The view does not handle BRV_CMD_DOWNLOAD itself, so command() returns false for it.
  EXPECT_FALSE(view->command(BRV_CMD_DOWNLOAD)) << "the window's own command";
}

// ---- The links view ------------------------------------------------------------------------

class LinksViewTest : public test::ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    view = std::make_unique<LinksView>(core(), callback);
    // Registering the view lets the core's own group events, in the tab-click test, reach it
    // through the shell.
    shell().links = view.get();
    ASSERT_NE(view->create(host.hwnd()), nullptr);
    host.place(view->hwnd());
    list = view->list().listHwnd();
    pump();
  }
  void TearDown() override {
    shell().links = nullptr;
    // The view goes before the groups that were reported to it.
    view.reset();
    groups.clear();
    ViewsTest::TearDown();
  }
  UploadGroup& group(const std::u16string& key, int state) {
    // Each group is held in its own unique_ptr, so the reference returned stays valid as the
    // vector grows.
    groups.push_back(std::make_unique<UploadGroup>(core().uploads()));
    UploadGroup& g = *groups.back();
    g.account.accountName = key;
    g.account.project = u"project of " + key;
    g.state = state;
    return g;
  }
  std::vector<std::u16string> tabs() const {
    std::vector<std::u16string> out;
    const HWND t = view->tabsHwnd();
    for (int i = 0; i < TabCtrl_GetItemCount(t); ++i) {
      wchar_t text[128] = L"";
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = 128;
      TabCtrl_GetItem(t, i, &item);
      out.push_back(reinterpret_cast<const char16_t*>(text));
    }
    return out;
  }
  int tabImage(int index) const {
    TCITEMW item{};
    item.mask = TCIF_IMAGE;
    TabCtrl_GetItem(view->tabsHwnd(), index, &item);
    return item.iImage;
  }
  std::vector<std::u16string> column(int c) const {
    std::vector<std::u16string> out;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) out.push_back(itemText(list, i, c));
    return out;
  }

  std::unique_ptr<LinksView> view;
  std::vector<std::unique_ptr<UploadGroup>> groups;
  HWND list = nullptr;
};

TEST_F(LinksViewTest, GroupsBecomeTabsWithTheirStateAndTheHeaderFollowsTheSelectedOne) {
  // A new view shows string 203, which is also the header the state table gives for kGroupIdle.
  EXPECT_EQ(view->headerText(), loadString(203)) << "at creation";
  UploadGroup& alice = group(u"alice", kGroupConnecting);
  UploadGroup& bob = group(u"bob", kGroupIdle);
  view->groupChanged(rowOf(alice));
  view->groupChanged(rowOf(bob));
  pump();
  EXPECT_EQ(tabs(), (std::vector<std::u16string>{u"alice", u"bob"}));
  EXPECT_EQ(view->selectedAccount(), u"alice");
  // With no group shown yet, the first tab becomes the current one.
  EXPECT_EQ(view->accountText(), u"alice") << "the first tab is shown";
  EXPECT_EQ(view->headerText(), loadString(204));
  EXPECT_EQ(tabImage(0), 1);
  EXPECT_EQ(tabImage(1), 0);
  // The states and what the header says of them.
  const struct {
    int state;
    std::u16string header;
    int image;
  } states[] = {{kGroupConnected, u"project of alice", 2}, {kGroupRetrying, loadString(200), 0},
                {kGroupRefused, loadString(201), 0},       {kGroupBadAnswer, loadString(202), 0},
                {kGroupIdle, loadString(203), 0},          {kGroupConnecting, loadString(204), 1}};
  // The table ends on connecting, so alice is again connecting (header 204) when bob's change is
  // checked.
  for (const auto& s : states) {
    alice.state = s.state;
    view->groupChanged(rowOf(alice));
    EXPECT_EQ(view->headerText(), s.header) << "state " << s.state;
    EXPECT_EQ(tabImage(0), s.image) << "state " << s.state;
  }
  // A change of a group not shown leaves the header alone.
  bob.state = kGroupRefused;
  // bob is refused, but he is not shown, so the header keeps alice's text 204.
  view->groupChanged(rowOf(bob));
  EXPECT_EQ(view->headerText(), loadString(204));
  view->groupShown(rowOf(bob));
  EXPECT_EQ(view->selectedAccount(), u"bob");
  EXPECT_EQ(view->accountText(), u"bob");
  EXPECT_EQ(view->headerText(), loadString(201));
}

// The core's own groups (accounts that do not connect by themselves): the
// view asks the core for the group of the tab clicked and of the tab that
// follows a closed one, and shows what the core answers.
TEST_F(LinksViewTest, AClickOnATabAsksForItsGroupAndAClosedGroupsTabGoes) {
  for (const char16_t* key : {u"alice", u"bob"}) {
    ServiceAccount account;
    account.accountName = key;
    account.project = u"project of " + std::u16string(key);
    // `false` is passed for every group here. The test comment calls these accounts that do not
    // connect by themselves.
    core().uploads().addOrUpdateGroup(account, false);
  }
  // The groups' reports only arrive at the view once a core call hands them on and the pump runs
  // them.
  core().showAccount(u"alice");  // the core's calls hand on what they queued
  pump();
  EXPECT_EQ(tabs(), (std::vector<std::u16string>{u"alice", u"bob"}));
  shell().shown.clear();
  test::clickTab(view->tabsHwnd(), 1);
  // The view does not switch by itself: it asks the core, and the core's groupShown() for bob
  // reaches the shell.
  EXPECT_EQ(shell().shown, (std::vector<std::u16string>{u"bob"}));
  EXPECT_EQ(view->selectedAccount(), u"bob");
  EXPECT_EQ(view->headerText(), loadString(203));
  shell().shown.clear();
  // A closed group goes with the next tick (it has no files).
  core().uploads().closeGroup(u"bob");
  // A closed group with no files goes on the next tick. Its tab is removed, and the remaining
  // group is asked for and shown.
  core().tick();
  EXPECT_EQ(tabs(), (std::vector<std::u16string>{u"alice"}));
  EXPECT_EQ(view->selectedAccount(), u"alice");
  EXPECT_EQ(shell().shown, (std::vector<std::u16string>{u"alice"}));
  core().uploads().closeGroup(u"alice");
  core().tick();
  // With the last tab gone, the selection and the account text are empty, and the header falls
  // back to 203.
  EXPECT_TRUE(tabs().empty());
  EXPECT_EQ(view->selectedAccount(), u"");
  EXPECT_EQ(view->accountText(), u"");
  EXPECT_EQ(view->headerText(), loadString(203));
  EXPECT_EQ(core().uploads().groupCount(), 0u);
}

TEST_F(LinksViewTest, LinksAreListedSortedAndAppended) {
  UploadGroup& alice = group(u"alice", kGroupConnected);
  alice.completed = {
      {u"beta.zip", 2048, u"2024-03-05 10:20:30", u"http://share/b"},
      {u"Alpha.txt", 10, u"2023-12-31 23:59:59", u"http://share/C"},
      {u"gamma.iso", 5u << 20, u"not a time", u"http://share/a"},
  };
  view->groupShown(rowOf(alice));
  pump();
  ASSERT_EQ(ListView_GetItemCount(list), 3);
  EXPECT_EQ(test::columnTitles(list), (std::vector<std::u16string>{loadString(401), loadString(402),
                                                                   loadString(406), loadString(404)}));
  // Rows keep the order of the group's list until a sort is asked for.
  EXPECT_EQ(column(0), (std::vector<std::u16string>{u"beta.zip", u"Alpha.txt", u"gamma.iso"}));
  EXPECT_EQ(column(1), (std::vector<std::u16string>{sizeText(2048), sizeText(10), sizeText(5u << 20)}));
  platform::LocalTime t;
  t.year = 2024, t.month = 3, t.day = 5, t.hour = 10, t.minute = 20, t.second = 30;
  EXPECT_EQ(itemText(list, 0, 2), dateTimeText(t));
  // "not a time" cannot be read, so it shows as the text of an all-zero LocalTime.
  EXPECT_EQ(itemText(list, 2, 2), dateTimeText(platform::LocalTime{}))
      << "a malformed time shows the zero time";
  EXPECT_EQ(column(3),
            (std::vector<std::u16string>{u"http://share/b", u"http://share/C", u"http://share/a"}));

  const struct {
    int column;
    // Time order puts gamma.iso first, because its unreadable time counts as zero. The link order
    // a, b, C gives gamma, beta, Alpha only when case is ignored.
    std::vector<std::u16string> ascending;
  } cases[] = {{0, {u"Alpha.txt", u"beta.zip", u"gamma.iso"}},
               {1, {u"Alpha.txt", u"beta.zip", u"gamma.iso"}},
               {2, {u"gamma.iso", u"Alpha.txt", u"beta.zip"}},
               {3, {u"gamma.iso", u"beta.zip", u"Alpha.txt"}}};
  for (const auto& c : cases) {
    view->list().sortBy(c.column, false);
    EXPECT_EQ(column(0), c.ascending) << "column " << c.column;
    view->list().sortBy(c.column, true);
    EXPECT_EQ(column(0), std::vector<std::u16string>(c.ascending.rbegin(), c.ascending.rend()))
        << "column " << c.column;
  }
  // Turns sorting off, so the link added next is listed at the end.
  view->list().sortBy(-1, false);
  alice.completed.push_back({u"new.bin", 1, u"2025-01-01 00:00:00", u"http://share/new"});
  view->linkAdded(u"alice", alice.completed.back());
  pump();
  EXPECT_EQ(column(0).back(), u"new.bin");
  // A link of a group not shown is not listed.
  UploadGroup& bob = group(u"bob", kGroupConnected);
  view->groupChanged(rowOf(bob));
  bob.completed.push_back({u"bob.bin", 1, u"", u"http://share/bob"});
  view->linkAdded(u"bob", bob.completed.back());
  pump();
  // bob's tab exists but is not the one shown, so his link is not added; the count stays at the
  // three links plus new.bin.
  EXPECT_EQ(ListView_GetItemCount(list), 4);
}

TEST_F(LinksViewTest, SelectedLinksAreCopiedAndSavedAsLinesWithoutATrailingBreak) {
  UploadGroup& alice = group(u"alice", kGroupConnected);
  alice.completed = {{u"a", 1, u"", u"http://share/1"},
                     {u"b", 1, u"", u"http://share/2"},
                     {u"c", 1, u"", u"http://share/3"},
                     {u"d", 1, u"", u"http://share/4"}};
  view->groupShown(rowOf(alice));
  pump();
  // Rows 0, 1 and 3 are selected, leaving row 2 out, so the copied text shows that only the
  // selected links are taken, in row order.
  view->list().selectRows({0, 1, 3});
  EXPECT_TRUE(view->command(BRV_CMD_COPY_LINKS));
  // The links are joined with CRLF, and no break follows the last one.
  EXPECT_EQ(test::clipboardAnsi(host.hwnd()), "http://share/1\r\nhttp://share/2\r\nhttp://share/4");

  const std::u16string file = folder() + u"links.txt";
  ASSERT_TRUE(view->saveLinksTo(file));
  std::string saved;
  // Reads back at most 1000 bytes, which is enough for these links.
  ASSERT_TRUE(platform::readWholeFile(file, saved, 1000));
  EXPECT_EQ(saved, "http://share/1\r\nhttp://share/2\r\nhttp://share/4");
  view->list().selectRows({2});
  ASSERT_TRUE(view->saveLinksTo(file));
  ASSERT_TRUE(platform::readWholeFile(file, saved, 1000));
  // Saving again overwrites the file rather than adding to it.
  EXPECT_EQ(saved, "http://share/3") << "the file is replaced";
  // The folder does not exist, so saving fails and returns false.
  EXPECT_FALSE(view->saveLinksTo(folder() + u"missing\\links.txt"));
}

TEST_F(LinksViewTest, TheContextMenuFitsOneOrSeveralLinks) {
  UploadGroup& alice = group(u"alice", kGroupConnected);
  alice.completed = {{u"a", 1, u"", u"http://share/1"}, {u"b", 1, u"", u"http://share/2"}};
  view->groupShown(rowOf(alice));
  pump();
  view->list().selectRows({1});
  test::ShownMenu menu = test::contextMenuOf(list, true);
  // A single link adds Open Link first. With several selected, only Copy and Save are offered.
  EXPECT_EQ(menu.commands, (std::vector<int>{BRV_CMD_OPEN_LINK, BRV_CMD_COPY_LINKS, BRV_CMD_SAVE_LINKS}));
  view->list().selectRows({0, 1});
  menu = test::contextMenuOf(list, true);
  EXPECT_EQ(menu.commands, (std::vector<int>{BRV_CMD_COPY_LINKS, BRV_CMD_SAVE_LINKS}));
  menu = test::contextMenuOf(list, false);
  EXPECT_TRUE(menu.commands.empty()) << "no menu outside the rows";
}

using PanelTest = test::ViewsTest;

// The panel keeps its one window inside its rounded frame; the header line's
// text is its window's text.
TEST_F(PanelTest, HoldsItsChildInsideTheFrame) {
  BorderWindow panel;
  ASSERT_NE(panel.create(host.hwnd()), nullptr);
  host.place(panel.hwnd());
  PanelHeader header;
  ASSERT_NE(header.create(panel.hwnd()), nullptr);
  panel.setChild(header.hwnd());
  header.setText(u"Transfers");
  pump();
  RECT outer{}, inner{};
  GetClientRect(panel.hwnd(), &outer);
  GetWindowRect(header.hwnd(), &inner);
  // The RECT is mapped as two POINTs, converting the header's screen rectangle into the panel's
  // client coordinates.
  MapWindowPoints(nullptr, panel.hwnd(), reinterpret_cast<POINT*>(&inner), 2);
  // The 8-pixel margin is scaled for the panel's DPI, so the check holds at any display scale.
  const int margin = scaled(panel.hwnd(), 8);
  EXPECT_EQ(inner.left, margin);
  EXPECT_EQ(inner.top, margin);
  EXPECT_EQ(outer.right - inner.right, margin);
  EXPECT_EQ(outer.bottom - inner.bottom, margin);
  wchar_t text[64] = L"";
  GetWindowTextW(header.hwnd(), text, 64);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"Transfers");
  // The host lets go of the panel here, before the panel and header are destroyed at the end of
  // the scope.
  host.place(nullptr);
}

TEST(LinkTime, IsReadFromTheLinkRecordsText) {
  const struct {
    const char16_t* text;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {u"2024-03-05 10:20:30", 2024, 3, 5, 10, 20, 30},
      {u"2024-3-5 1:2:3", 2024, 3, 5, 1, 2, 3},
      {u"2024-03-05", 2024, 3, 5, 0, 0, 0},
      {u"2024-03-05 10", 2024, 3, 5, 10, 0, 0},
      {u"2024-00-05 10:20:30", 0, 0, 0, 0, 0, 0},
      {u"2024-03", 0, 0, 0, 0, 0, 0},
      {u"0-03-05 10:20:30", 0, 0, 0, 0, 0, 0},
      {u"yesterday", 0, 0, 0, 0, 0, 0},
      {u"", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const platform::LocalTime t = linkTimeFromText(c.text);
    EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second}))
        << test::narrow(c.text);
  }
}

}  // namespace
}  // namespace brevlin::ui
