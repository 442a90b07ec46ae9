// A picture of the views as the main window holds them (panels with their
// titles, the links view above the transfers view), for looking at: with
// BREVLIN_VIEWS_SHOT=FILE.bmp set, the window is drawn into that file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/resources.h"
#include "ui/border_window.h"
#include "ui/links_view.h"
#include "ui/panel_header.h"
#include "ui/uploading_view.h"
#include "ui/win/dpi.h"
#include "upload/upload_network.h"
#include "views_support.h"

namespace brevlin::ui {
namespace {

constexpr wchar_t kClass[] = L"BrevlinViewsShowcase";

class Showcase : public Window {
 public:
  Showcase(ClientCore& core, ViewsCallback& callback) : transfers(core, callback), links(core, callback) {}
  ~Showcase() override { destroy(); }

  bool make() {
    if (!registerClass({.name = kClass, .background = GetSysColorBrush(COLOR_WINDOW)})) return false;
    CreateArgs args;
    args.className = kClass;
    args.title = L"Brevlin views";
    args.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN;
    args.x = 10;
    args.y = 10;
    const int dpi = systemDpi();
    args.width = scaleForDpi(820, dpi);
    args.height = scaleForDpi(560, dpi);
    if (!create(args)) return false;
    for (int i = 0; i < 2; ++i) {
      if (!titles[i].create(hwnd()) || !panels[i].create(hwnd())) return false;
      titles[i].setFont(L"Tahoma", 10, FW_BOLD);
      titles[i].setColors(RGB(255, 255, 255), RGB(35, 106, 133));
      panels[i].setColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(210, 210, 210));
    }
    titles[0].setText(loadString(122));
    titles[1].setText(loadString(110));
    if (!links.create(panels[0].hwnd()) || !transfers.create(panels[1].hwnd())) return false;
    panels[0].setChild(links.hwnd());
    panels[1].setChild(transfers.hwnd());
    layout();
    return true;
  }

  UploadingView transfers;
  LinksView links;

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_SIZE) layout();
    return defaultProc(msg, wp, lp);
  }

 private:
  void layout() {
    RECT r{};
    GetClientRect(hwnd(), &r);
    const int title = scaled(hwnd(), 22);
    const int top = r.bottom * 2 / 5;
    MoveWindow(titles[0].hwnd(), 0, 0, r.right, title, TRUE);
    MoveWindow(panels[0].hwnd(), 0, title, r.right, top - title, TRUE);
    MoveWindow(titles[1].hwnd(), 0, top, r.right, title, TRUE);
    MoveWindow(panels[1].hwnd(), 0, top + title, r.right, r.bottom - top - title, TRUE);
  }

  PanelHeader titles[2];
  BorderWindow panels[2];
};

TransferRow row(const char16_t* key, const char16_t* name, int kind, uint64_t size, double percent,
                const char16_t* status, const char16_t* host, const char16_t* progress) {
  TransferRow r;
  r.id = std::hash<std::u16string>{}(key);
  r.key = key;
  r.path = name;
  r.size = size;
  r.rowKind = kind;
  r.percent = percent;
  r.statusText = status;
  r.hostName = host;
  r.progressText = progress;
  r.upload = kind == kRowUpload;
  return r;
}

TEST(ViewsShowcase, DrawsTheViewsIntoAFile) {
  const char* path = std::getenv("BREVLIN_VIEWS_SHOT");
  if (!path || !*path) GTEST_SKIP() << "BREVLIN_VIEWS_SHOT names the picture's file";
  test::RecordingCallback callback;
  Showcase showcase(test::core(), callback);
  ASSERT_TRUE(showcase.make());

  UploadGroup alice(test::core().uploads());
  alice.account.accountName = u"alice";
  alice.account.project = u"brevlin: 12.4 GB of 50 GB used";
  alice.state = kGroupConnected;
  alice.completed = {
      {u"holiday-photos.zip", 734003200, u"2024-05-17 18:02:11",
       u"http://share.brevlin.example/file/a81f.html"},
      {u"report-2024.pdf", 2411724, u"2024-05-18 09:41:55", u"http://share.brevlin.example/file/c03d.html"},
      {u"notes.txt", 5120, u"2024-05-18 10:12:00", u"http://share.brevlin.example/file/77e2.html"}};
  UploadGroup bob(test::core().uploads());
  bob.account.accountName = u"bob";
  bob.state = kGroupConnecting;
  for (const UploadGroup* g : {&alice, &bob})
    showcase.links.groupChanged(
        {g->accountKey(), g->state, ClientCore::groupStateText(g->state, g->account.project), g->completed});

  const TransferRow rows[] = {
      row(u"http://m/1", u"ubuntu-24.04-desktop-amd64.iso", kRowDownload, 6114656256ull, 37.52,
          u"Downloading", u"m1", u"2.41 Mb/s   8 connections   elapsed 00:14:02   remaining 00:23:20"),
      row(u"http://m/2", u"holiday-video.mp4", kRowFinished, 1572864000, 100.0, u"Finished", u"m2", u""),
      row(u"http://m/3", u"archive-2023.7z", kRowStopped, 209715200, 64.0, u"Paused", u"m1", u""),
      row(u"C:\\Users\\me\\thesis.pdf", u"C:\\Users\\me\\thesis.pdf", kRowUpload, 3145728, 82.25,
          u"Uploading", u"alice", u"312 Kb/s   elapsed 00:00:08   remaining 00:00:02"),
      row(u"C:\\Users\\me\\song.mp3", u"C:\\Users\\me\\song.mp3", kRowUpload, 8388608, 0.0,
          u"Waiting for the account to connect", u"?", u""),
      row(u"http://m/6", u"missing-file.zip", kRowDownload, 0, 0.0, u"The download failed, trying again", u"",
          u""),
  };
  test::dropAllRows();
  test::shell().rows = &showcase.transfers;
  for (const auto& r : rows) test::sendRow(r);
  showcase.transfers.setLiteMode(true);
  test::pump();
  showcase.transfers.list().selectRows({0});
  SetFocus(showcase.transfers.list().listHwnd());
  showcase.transfers.list().sortBy(1, true);
  showcase.links.list().selectRows({1});
  test::pump();
  RedrawWindow(showcase.hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  test::pump();
  GdiFlush();
  EXPECT_TRUE(test::saveWindowPicture(showcase.hwnd(), path, false));
  test::shell().rows = nullptr;
}

}  // namespace
}  // namespace brevlin::ui
