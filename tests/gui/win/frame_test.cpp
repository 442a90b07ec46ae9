// The main window's own controls in real windows: the toolbar (its grid's
// columns for each state, clicks, hidden buttons, tool tips), the splitter
// (its panes, the dragged bar, a hidden pane) and the notification popup
// (its place, the click, the fade-out, the suppression by a full-screen
// window).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource_ids.h"
#include "ui/frame_logic.h"
#include "ui/popup_window.h"
#include "ui/simple_toolbar.h"
#include "ui/splitter.h"
#include "ui/ui_text.h"
#include "ui/win/dpi.h"
#include "views_support.h"

namespace brevlin::ui::test {
namespace {

constexpr wchar_t kParentClass[] = L"BrevlinFrameTestParent";

// A plain top-level window that records the commands and messages it gets.
class Parent : public Window {
 public:
  ~Parent() override { destroy(); }
  bool create(int width = 700, int height = 300) {
    WindowClassArgs wc;
    wc.name = kParentClass;
    wc.background = GetSysColorBrush(COLOR_WINDOW);
    if (!registerClass(wc)) return false;
    CreateArgs args;
    args.className = kParentClass;
    args.title = L"frame test";
    args.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
    args.x = 40;
    args.y = 40;
    args.width = width;
    args.height = height;
    return Window::create(args) != nullptr;
  }
  std::vector<int> commands;
  std::vector<UINT> posted;
  UINT watched = 0;

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_COMMAND) commands.push_back(LOWORD(wp));
    if (watched && msg == watched) posted.push_back(msg);
    return defaultProc(msg, wp, lp);
  }
};

// The one parent of the run (a top-level window takes the system seconds
// to go), emptied of its records for each test.
Parent& parentWindow() {
  static Parent* parent = [] {
    auto* p = new Parent;
    p->create();
    return p;
  }();
  parent->commands.clear();
  parent->posted.clear();
  parent->watched = 0;
  return *parent;
}

// A child window that only takes up space.
HWND pane(HWND parent) {
  return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

RECT placeIn(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// ---- The toolbar ------------------------------------------------------------------

class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core().created());  // the language library is the resource module
    ASSERT_NE(parent.hwnd(), nullptr);
    ASSERT_TRUE(toolbar.create(parent.hwnd(), 7, mainToolbarItems(), BRV_BMP_TOOLBAR));
    pump();
  }

  // Where item `index` stands, as the toolbar lays itself out.
  PixelRect rectOf(size_t index, const std::vector<bool>& visible) const {
    const int dpi = windowDpi(toolbar.hwnd());
    return toolbarLayout(mainToolbarItems(), visible, scaleForDpi(kToolbarHeight, dpi),
                         scaleForDpi(kToolbarButtonWidth, dpi), scaleForDpi(kToolbarSeparatorWidth, dpi),
                         scaleForDpi(kToolbarLeftMargin, dpi))[index];
  }
  static size_t indexOf(int command) {
    const auto& items = mainToolbarItems();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].command == command) return i;
    return items.size();
  }
  LPARAM centre(int command, const std::vector<bool>& visible) const {
    const PixelRect r = rectOf(indexOf(command), visible);
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  void press(LPARAM down, LPARAM up) {
    SendMessageW(toolbar.hwnd(), WM_MOUSEMOVE, 0, down);
    SendMessageW(toolbar.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, down);
    SendMessageW(toolbar.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, up);
    SendMessageW(toolbar.hwnd(), WM_LBUTTONUP, 0, up);
    pump();
  }

  Parent& parent = parentWindow();
  SimpleToolbar toolbar;
  std::vector<bool> all = std::vector<bool>(mainToolbarItems().size(), true);
};

TEST_F(ToolbarTest, AReleaseOverThePressedEnabledButtonSendsItsCommand) {
  press(centre(BRV_CMD_HELP, all), centre(BRV_CMD_HELP, all));
  EXPECT_EQ(parent.commands, std::vector<int>{BRV_CMD_HELP});
  // Pressed on one button and released over another: nothing.
  parent.commands.clear();
  press(centre(BRV_CMD_HELP, all), centre(BRV_CMD_COMPACT, all));
  EXPECT_TRUE(parent.commands.empty());
  // A disabled button takes no press.
  toolbar.setEnabled(BRV_CMD_HELP, false);
  EXPECT_FALSE(toolbar.isEnabled(BRV_CMD_HELP));
  press(centre(BRV_CMD_HELP, all), centre(BRV_CMD_HELP, all));
  EXPECT_TRUE(parent.commands.empty());
  toolbar.setEnabled(BRV_CMD_HELP, true);
  press(centre(BRV_CMD_HELP, all), centre(BRV_CMD_HELP, all));
  EXPECT_EQ(parent.commands, std::vector<int>{BRV_CMD_HELP});
  // A separator is no button.
  parent.commands.clear();
  const PixelRect separator = rectOf(2, all);
  const LPARAM at = MAKELPARAM((separator.left + separator.right) / 2, 20);
  press(at, at);
  EXPECT_TRUE(parent.commands.empty());
}

TEST_F(ToolbarTest, HiddenButtonsGiveUpTheirPlace) {
  const LPARAM accountsPlace = centre(BRV_CMD_ACCOUNTS, all);
  toolbar.setVisible(BRV_CMD_ACCOUNTS, false);
  toolbar.setVisible(BRV_CMD_UPLOAD_SELECTION, false);
  EXPECT_FALSE(toolbar.isVisible(BRV_CMD_ACCOUNTS));
  std::vector<bool> lite = all;
  lite[indexOf(BRV_CMD_ACCOUNTS)] = lite[indexOf(BRV_CMD_UPLOAD_SELECTION)] = false;
  // The download button moved left, to where the accounts button was
  // (after the separator that now follows the menu button).
  press(centre(BRV_CMD_DOWNLOAD, lite), centre(BRV_CMD_DOWNLOAD, lite));
  EXPECT_EQ(parent.commands, std::vector<int>{BRV_CMD_DOWNLOAD});
  parent.commands.clear();
  press(accountsPlace, accountsPlace);
  EXPECT_TRUE(parent.commands.empty() || parent.commands == std::vector<int>{BRV_CMD_DOWNLOAD});
  for (int c : parent.commands) EXPECT_NE(c, BRV_CMD_ACCOUNTS);
  toolbar.setVisible(BRV_CMD_ACCOUNTS, true);
  parent.commands.clear();
  press(accountsPlace, accountsPlace);
  EXPECT_EQ(parent.commands, std::vector<int>{BRV_CMD_ACCOUNTS});
}

struct TipSearch {
  HWND toolbar;
  HWND tips;
};

BOOL CALLBACK findTips(HWND w, LPARAM lp) {
  wchar_t cls[64] = L"";
  GetClassNameW(w, cls, 64);
  auto* s = reinterpret_cast<TipSearch*>(lp);
  if (lstrcmpiW(cls, TOOLTIPS_CLASSW) != 0) return TRUE;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  if (SendMessageW(w, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&ti)) && ti.hwnd == s->toolbar) {
    s->tips = w;
    return FALSE;
  }
  return TRUE;
}

// The tool tip control of the toolbar (the one whose tools name it): each
// tool's command and text.
std::vector<std::pair<UINT_PTR, std::wstring>> tips(HWND toolbar) {
  std::vector<std::pair<UINT_PTR, std::wstring>> out;
  TipSearch search{toolbar, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &findTips, reinterpret_cast<LPARAM>(&search));
  if (!search.tips) return out;
  const int count = static_cast<int>(SendMessageW(search.tips, TTM_GETTOOLCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = L"";
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.lpszText = text;
    if (SendMessageW(search.tips, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&ti)))
      out.emplace_back(ti.uId, text);
  }
  return out;
}

TEST_F(ToolbarTest, EachShownButtonHasTheStringOfItsCommandAsToolTip) {
  auto shown = tips(toolbar.hwnd());
  ASSERT_EQ(shown.size(), 10u);
  for (const auto& [command, tip] : shown) EXPECT_EQ(tip, text(static_cast<unsigned>(command))) << command;
  toolbar.setVisible(BRV_CMD_ACCOUNTS, false);
  shown = tips(toolbar.hwnd());
  EXPECT_EQ(shown.size(), 9u);
  for (const auto& [command, tip] : shown) EXPECT_NE(command, static_cast<UINT_PTR>(BRV_CMD_ACCOUNTS));
}

TEST_F(ToolbarTest, EachStateIsDrawnFromItsColumnOfTheGrid) {
  if (windowDpi(toolbar.hwnd()) != 96) GTEST_SKIP() << "drawn at another scaling";
  Bitmap grid = loadScaledBitmap(BRV_BMP_TOOLBAR, 96);
  ASSERT_TRUE(grid);
  RECT client{};
  GetClientRect(toolbar.hwnd(), &client);
  const HDC screen = GetDC(nullptr);
  MemoryDc drawn(CreateCompatibleDC(screen));
  Bitmap canvas(CreateCompatibleBitmap(screen, client.right, client.bottom));
  MemoryDc source(CreateCompatibleDC(screen));
  ReleaseDC(nullptr, screen);
  SelectObjectScope canvasScope(drawn.get(), canvas.get());
  SelectObjectScope gridScope(source.get(), grid.get());
  auto sameCell = [&](int command, int image, int column) {
    SendMessageW(toolbar.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(drawn.get()), PRF_CLIENT);
    const PixelRect r = rectOf(indexOf(command), all);
    const int x0 = r.left + (r.right - r.left - kToolbarCell) / 2;
    const int y0 = r.top + (r.bottom - r.top - kToolbarCell) / 2;
    int differing = 0;
    for (int y = 0; y < kToolbarCell; ++y)
      for (int x = 0; x < kToolbarCell; ++x)
        if (GetPixel(drawn.get(), x0 + x, y0 + y) !=
            GetPixel(source.get(), column * kToolbarCell + x, image * kToolbarCell + y))
          ++differing;
    return differing;
  };
  EXPECT_EQ(sameCell(BRV_CMD_HELP, BRV_TBI_HELP, 0), 0) << "normal";
  toolbar.setEnabled(BRV_CMD_HELP, false);
  EXPECT_EQ(sameCell(BRV_CMD_HELP, BRV_TBI_HELP, 3), 0) << "disabled";
  toolbar.setEnabled(BRV_CMD_HELP, true);
  const LPARAM at = centre(BRV_CMD_HELP, all);
  SendMessageW(toolbar.hwnd(), WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(sameCell(BRV_CMD_HELP, BRV_TBI_HELP, 2), 0) << "hot";
  SendMessageW(toolbar.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  EXPECT_EQ(sameCell(BRV_CMD_HELP, BRV_TBI_HELP, 1), 0) << "pressed";
  EXPECT_EQ(sameCell(BRV_CMD_COMPACT, BRV_TBI_COMPACT, 0), 0) << "its neighbour stays normal";
  SendMessageW(toolbar.hwnd(), WM_LBUTTONUP, 0, at);
  pump();
}

// ---- The splitter ------------------------------------------------------------------

class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(parent.hwnd(), nullptr); }
  void make(Splitter::Bar bar, Splitter::Anchor anchor) {
    ASSERT_TRUE(splitter.create(parent.hwnd(), bar, anchor));
    first = pane(splitter.hwnd());
    second = pane(splitter.hwnd());
    MoveWindow(splitter.hwnd(), 0, 0, 600, 300, TRUE);
    splitter.setPanes(first, second);
  }
  int bar() const { return scaled(splitter.hwnd(), 4); }

  Parent& parent = parentWindow();
  Splitter splitter;
  HWND first = nullptr;
  HWND second = nullptr;
};

TEST_F(SplitterTest, PanesShareTheAreaAndTheAnchoredOneKeepsItsSize) {
  make(Splitter::Bar::kHorizontal, Splitter::Anchor::kSecond);
  splitter.setPosition(90);  // the second pane, at the bottom, 90 pixels high
  RECT a = placeIn(first), b = placeIn(second);
  EXPECT_EQ(b.bottom - b.top, 90);
  EXPECT_EQ(b.bottom, 300);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(b.top - a.bottom, bar());
  // Taller: the bottom pane keeps its height, the top one takes the rest.
  MoveWindow(splitter.hwnd(), 0, 0, 600, 380, TRUE);
  a = placeIn(first);
  b = placeIn(second);
  EXPECT_EQ(b.bottom - b.top, 90);
  EXPECT_EQ(a.bottom, 380 - 90 - bar());
}

TEST_F(SplitterTest, TheDraggedBarStopsAtTheSmallestPane) {
  make(Splitter::Bar::kVertical, Splitter::Anchor::kFirst);
  splitter.setMinimumPane(60);
  splitter.setProportion(50);
  const int start = placeIn(first).right;
  EXPECT_EQ(start, (600 - bar()) / 2);
  const int grab = start + bar() / 2;
  SendMessageW(splitter.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab, 100));
  SendMessageW(splitter.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grab - 100, 100));
  EXPECT_EQ(placeIn(first).right, start - 100);
  EXPECT_EQ(placeIn(second).left, start - 100 + bar());
  // Far past the left edge: the first pane keeps its smallest width.
  SendMessageW(splitter.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 100));
  EXPECT_EQ(placeIn(first).right, scaled(splitter.hwnd(), 60));
  SendMessageW(splitter.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 100));
  // Once released, moving the mouse moves nothing.
  SendMessageW(splitter.hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(300, 100));
  EXPECT_EQ(placeIn(first).right, scaled(splitter.hwnd(), 60));
  // A press away from the bar is no drag.
  SendMessageW(splitter.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 100));
  SendMessageW(splitter.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(450, 100));
  SendMessageW(splitter.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(450, 100));
  EXPECT_EQ(placeIn(first).right, scaled(splitter.hwnd(), 60));
}

TEST_F(SplitterTest, AHiddenPaneLeavesTheWholeAreaToTheOther) {
  make(Splitter::Bar::kVertical, Splitter::Anchor::kFirst);
  splitter.showPanes(false, true);
  EXPECT_FALSE(IsWindowVisible(first));
  EXPECT_TRUE(IsWindowVisible(second));
  const RECT b = placeIn(second);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, 600);
  // No bar to drag while one pane is hidden.
  SendMessageW(splitter.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 100));
  SendMessageW(splitter.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 100));
  SendMessageW(splitter.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
  splitter.showPanes(true, true);
  EXPECT_TRUE(IsWindowVisible(first));
  EXPECT_EQ(placeIn(first).right, (600 - bar()) / 2);
}

// ---- The notification popup ----------------------------------------------------------

class PopupTest : public ::testing::Test {
 protected:
  static constexpr UINT kClicked = WM_APP + 17;
  void SetUp() override {
    ASSERT_TRUE(core().created());
    ASSERT_NE(parent.hwnd(), nullptr);
    parent.watched = kClicked;
    SetForegroundWindow(parent.hwnd());
    style.displayMs = 60000;
  }
  void TearDown() override { pump(); }

  Parent& parent = parentWindow();
  PopupStyle style;
  PopupWindow popup;
};

TEST_F(PopupTest, AppearsAboveTheTaskbarAndAClickHidesItAndPostsItsCommand) {
  ASSERT_TRUE(mayShowNotification());
  ASSERT_TRUE(popup.create(parent.hwnd(), style));
  popup.show(L"Brevlin", L"A notice", kClicked);
  ASSERT_TRUE(popup.showing());
  EXPECT_TRUE(IsWindowVisible(popup.hwnd()));
  RECT r{};
  GetWindowRect(popup.hwnd(), &r);
  const int dpi = systemDpi();
  const POINT at = placeAboveTaskbar(scaleForDpi(200, dpi), scaleForDpi(80, dpi));
  EXPECT_EQ(r.left, at.x);
  EXPECT_EQ(r.top, at.y);
  EXPECT_EQ(r.right - r.left, scaleForDpi(200, dpi));
  EXPECT_TRUE(GetWindowLongPtrW(popup.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  SendMessageW(popup.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  EXPECT_FALSE(popup.showing());
  EXPECT_FALSE(IsWindowVisible(popup.hwnd()));
  pump();
  EXPECT_EQ(parent.posted, std::vector<UINT>{kClicked});
}

TEST_F(PopupTest, GoesAfterItsDisplayTime) {
  style.displayMs = 50;
  ASSERT_TRUE(popup.create(parent.hwnd(), style));
  popup.show(L"Brevlin", L"A notice", kClicked);
  ASSERT_TRUE(popup.showing());
  // The display time and the fade (0.7 s each way where the system fades).
  EXPECT_TRUE(pumpUntil([&] { return !popup.showing(); }, 10000));
  EXPECT_FALSE(IsWindowVisible(popup.hwnd()));
  EXPECT_TRUE(parent.posted.empty());
}

TEST_F(PopupTest, AFullScreenTopmostWindowKeepsItAway) {
  ASSERT_TRUE(popup.create(parent.hwnd(), style));
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  HWND full = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                              w, h, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(full, nullptr);
  pump();
  EXPECT_FALSE(mayShowNotification());
  popup.show(L"Brevlin", L"A notice", kClicked);
  EXPECT_FALSE(popup.showing());
  EXPECT_FALSE(IsWindowVisible(popup.hwnd()));
  DestroyWindow(full);
  SetForegroundWindow(parent.hwnd());
  pump();
  EXPECT_TRUE(mayShowNotification());
}

}  // namespace
}  // namespace brevlin::ui::test
