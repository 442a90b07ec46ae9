// The window layer on a real window system: where the object becomes
// reachable, what an exception in a handler does, and that each owner
// closes its own kind of handle.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/win32/handles.h"
#include "resources.h"
#include "ui/win/dialog.h"
#include "ui/win/dpi.h"
#include "ui/win/gdi.h"
#include "ui/win/window.h"

namespace brevlin::ui {
namespace {

constexpr wchar_t kClass[] = L"BrevlinWindowLayerTest";
constexpr UINT kAsk = WM_APP + 1;  // answered with 40 + wParam
constexpr UINT kEnd = WM_APP + 2;  // a modal dialog ends with wParam

struct Log {
  std::vector<UINT> messages;
  std::vector<HWND> handlesAtCreation;  // hwnd() in WM_NCCREATE and WM_CREATE
  std::vector<UINT> exceptions;
};

class RecordingWindow : public Window {
 public:
  RecordingWindow(Log& log, UINT throwOn = 0) : log_(log), throwOn_(throwOn) {}

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    log_.messages.push_back(msg);
    if (msg == WM_NCCREATE || msg == WM_CREATE) log_.handlesAtCreation.push_back(hwnd());
    if (msg == throwOn_) throw std::runtime_error("handler failed");
    if (msg == kAsk) return 40 + static_cast<LRESULT>(wp);
    return defaultProc(msg, wp, lp);
  }
  void onException(UINT msg) noexcept override { log_.exceptions.push_back(msg); }

 private:
  Log& log_;
  UINT throwOn_;
};

CreateArgs testWindow() {
  CreateArgs args;
  args.className = kClass;
  args.title = L"window layer";
  args.width = 300;
  args.height = 200;
  return args;
}

class WindowLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Window::registerClass({.name = kClass})); }
};

TEST_F(WindowLayer, TheObjectIsReachableFromNcCreateToNcDestroy) {
  Log log;
  RecordingWindow window(log);
  const HWND hwnd = window.create(testWindow());
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(window.hwnd(), hwnd);
  // WM_GETMINMAXINFO comes before WM_NCCREATE and takes the default course.
  ASSERT_FALSE(log.messages.empty());
  EXPECT_EQ(log.messages.front(), static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(log.handlesAtCreation, (std::vector<HWND>{hwnd, hwnd}));
  EXPECT_EQ(SendMessageW(hwnd, kAsk, 2, 0), 42);

  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(window.hwnd(), nullptr);
  EXPECT_EQ(log.messages.back(), static_cast<UINT>(WM_NCDESTROY));
  EXPECT_NE(window.create(testWindow()), nullptr) << "the object of a destroyed window creates again";
}

// An exception never unwinds through the system's frames: an ordinary
// message gets its default answer and the window lives on; one in WM_NCCREATE
// or WM_CREATE makes the creation fail and leaves no window behind.
TEST_F(WindowLayer, ExceptionsStopAtTheWindowProcedure) {
  {
    Log log;
    RecordingWindow window(log, kAsk);
    const HWND hwnd = window.create(testWindow());
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageW(hwnd, kAsk, 2, 0), 0);
    EXPECT_EQ(log.exceptions, (std::vector<UINT>{kAsk}));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(SendMessageW(hwnd, WM_NULL, 0, 0), 0);
  }
  for (const UINT creation : {static_cast<UINT>(WM_NCCREATE), static_cast<UINT>(WM_CREATE)}) {
    Log log;
    RecordingWindow window(log, creation);
    EXPECT_EQ(window.create(testWindow()), nullptr) << creation;
    EXPECT_EQ(window.hwnd(), nullptr);
    EXPECT_EQ(log.exceptions, (std::vector<UINT>{creation}));
    ASSERT_FALSE(log.handlesAtCreation.empty());
    EXPECT_FALSE(IsWindow(log.handlesAtCreation.front()));
  }
}

// The derived part is gone when the base destroys the window: its handlers
// see nothing of the destruction.
TEST_F(WindowLayer, DeletingTheObjectDestroysItsWindowQuietly) {
  Log log;
  auto window = std::make_unique<RecordingWindow>(log);
  const HWND hwnd = window->create(testWindow());
  ASSERT_NE(hwnd, nullptr);
  const size_t seen = log.messages.size();
  window.reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(log.messages.size(), seen);
}

TEST_F(WindowLayer, AClassOfAnotherProcedureIsRefused) {
  EXPECT_TRUE(Window::registerClass({.name = kClass}));  // again: fine
  WNDCLASSEXW foreign{};
  foreign.cbSize = sizeof foreign;
  foreign.lpfnWndProc = &DefWindowProcW;
  foreign.hInstance = GetModuleHandleW(nullptr);
  foreign.lpszClassName = L"BrevlinForeignClass";
  ASSERT_NE(RegisterClassExW(&foreign), 0);
  EXPECT_FALSE(Window::registerClass({.name = L"BrevlinForeignClass"}));
}

// A window with the typed handlers: what each saw, and what reached
// onMessage after them.
class TypedWindow : public Window {
 public:
  TypedWindow(Paint paint, std::vector<UINT>& rest) : Window(paint), rest_(rest) {}
  struct Painted {
    DWORD dcKind;
    RECT client;
    COLORREF under;  // the pixel at (1, 1) before onPaint drew
  };
  std::vector<Painted> painted;
  std::vector<SIZE> sizes;
  std::vector<UINT_PTR> timers;
  std::vector<UINT> notices;  // the codes that reached this window's onNotify
  UINT_PTR ownTimer = 0;      // the one onTimerFired handles
  UINT ownNotice = 0;         // the one onNotify answers, with 70 + code

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    rest_.push_back(msg);
    return defaultProc(msg, wp, lp);
  }
  void onPaint(HDC dc, const RECT& client) override {
    painted.push_back({GetObjectType(dc), client, GetPixel(dc, 1, 1)});
    const Brush red(CreateSolidBrush(RGB(255, 0, 0)));
    FillRect(dc, &client, red.get());
  }
  bool onSize(int width, int height) override {
    sizes.push_back({width, height});
    return true;
  }
  bool onTimerFired(UINT_PTR id) override {
    timers.push_back(id);
    return id == ownTimer;
  }
  std::optional<LRESULT> onNotify(NMHDR& header) override {
    notices.push_back(header.code);
    if (header.code != ownNotice) return std::nullopt;
    return 70 + static_cast<LRESULT>(header.code);
  }

 private:
  std::vector<UINT>& rest_;
};

bool saw(const std::vector<UINT>& messages, UINT msg) {
  return std::find(messages.begin(), messages.end(), msg) != messages.end();
}

// WM_PAINT draws on a memory bitmap of the client area's size that reaches
// the screen whole; WM_PRINTCLIENT draws into the context it brings; the
// background is never erased on its own. A window the system paints sees
// those messages in onMessage.
TEST_F(WindowLayer, AnOffScreenWindowPaintsOnABitmapThatReachesTheScreen) {
  std::vector<UINT> rest;
  TypedWindow window(Window::Paint::kOffScreen, rest);
  CreateArgs args = testWindow();
  args.style = WS_POPUP | WS_VISIBLE;
  args.x = args.y = 10;
  const HWND hwnd = window.create(args);
  ASSERT_NE(hwnd, nullptr);
  window.painted.clear();
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
  ASSERT_EQ(window.painted.size(), 1u);
  EXPECT_EQ(window.painted[0].dcKind, static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(window.painted[0].client.right, 300);
  EXPECT_EQ(window.painted[0].client.bottom, 200);
  EXPECT_FALSE(saw(rest, WM_PAINT));
  EXPECT_FALSE(saw(rest, WM_ERASEBKGND));
  EXPECT_EQ(SendMessageW(hwnd, WM_ERASEBKGND, 0, 0), 1);
  const HDC screen = GetDC(hwnd);
  EXPECT_EQ(GetPixel(screen, 150, 100), RGB(255, 0, 0));
  ReleaseDC(hwnd, screen);

  // Printed: into the caller's context, without a bitmap between.
  const HDC printer = CreateCompatibleDC(nullptr);
  const HBITMAP page = CreateBitmap(300, 200, 1, 32, nullptr);
  const HGDIOBJ before = SelectObject(printer, page);
  const Brush green(CreateSolidBrush(RGB(0, 255, 0)));
  RECT all{0, 0, 300, 200};
  FillRect(printer, &all, green.get());
  window.painted.clear();
  EXPECT_EQ(SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(printer), PRF_CLIENT), 0);
  ASSERT_EQ(window.painted.size(), 1u);
  EXPECT_EQ(window.painted[0].under, RGB(0, 255, 0)) << "onPaint drew on the caller's own context";
  EXPECT_EQ(GetPixel(printer, 150, 100), RGB(255, 0, 0));
  SelectObject(printer, before);
  DeleteObject(page);
  DeleteDC(printer);

  std::vector<UINT> systemRest;
  TypedWindow system(Window::Paint::kSystem, systemRest);
  ASSERT_NE(system.create(args), nullptr);
  InvalidateRect(system.hwnd(), nullptr, TRUE);
  UpdateWindow(system.hwnd());
  EXPECT_TRUE(system.painted.empty());
  EXPECT_TRUE(saw(systemRest, WM_PAINT));
}

// WM_SIZE and WM_TIMER reach their handlers; what a handler leaves goes on
// to onMessage.
TEST_F(WindowLayer, SizeAndTimerReachTheirHandlers) {
  std::vector<UINT> rest;
  TypedWindow window(Window::Paint::kSystem, rest);
  CreateArgs args = testWindow();
  args.style = WS_POPUP;
  const HWND hwnd = window.create(args);
  ASSERT_NE(hwnd, nullptr);
  window.sizes.clear();
  rest.clear();
  SetWindowPos(hwnd, nullptr, 0, 0, 120, 80, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  ASSERT_FALSE(window.sizes.empty());
  EXPECT_EQ(window.sizes.back().cx, 120);
  EXPECT_EQ(window.sizes.back().cy, 80);
  EXPECT_FALSE(saw(rest, WM_SIZE));

  window.ownTimer = 5;
  rest.clear();
  EXPECT_EQ(SendMessageW(hwnd, WM_TIMER, 5, 0), 0);
  EXPECT_FALSE(saw(rest, WM_TIMER));
  SendMessageW(hwnd, WM_TIMER, 6, 0);
  EXPECT_EQ(window.timers, (std::vector<UINT_PTR>{5, 6}));
  EXPECT_TRUE(saw(rest, WM_TIMER)) << "a timer the handler leaves";

  // A real timer comes through the queue to the same handler.
  window.timers.clear();
  ASSERT_NE(SetTimer(hwnd, 5, 10, nullptr), 0u);
  MSG msg;
  while (window.timers.empty() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  KillTimer(hwnd, 5);
  EXPECT_EQ(window.timers, (std::vector<UINT_PTR>{5}));
}

// A child Window's notification is offered to the child first (reflected),
// then to the parent, then to the parent's onMessage; a system control's
// goes to the parent's onNotify.
TEST_F(WindowLayer, AChildWindowsNotificationIsReflectedToIt) {
  std::vector<UINT> parentRest, childRest;
  TypedWindow parent(Window::Paint::kSystem, parentRest);
  ASSERT_NE(parent.create(testWindow()), nullptr);
  TypedWindow child(Window::Paint::kSystem, childRest);
  ASSERT_NE(child.createChild(kClass, parent.hwnd(), 3, true), nullptr);
  const HWND control = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent.hwnd(), nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(control, nullptr);
  child.ownNotice = 1;
  parent.ownNotice = 2;
  const struct {
    HWND from;
    UINT code;
    LRESULT answer;
    std::vector<UINT> childSaw, parentSaw;
    bool parentOnMessage;
  } cases[] = {
      {child.hwnd(), 1, 71, {1}, {}, false},   // the child answers itself
      {child.hwnd(), 2, 72, {2}, {2}, false},  // left by the child, answered by the parent
      {child.hwnd(), 9, 0, {9}, {9}, true},    // left by both
      {control, 1, 0, {}, {1}, true},          // a system control: the parent only
      {control, 2, 72, {}, {2}, false},
  };
  for (const auto& c : cases) {
    child.notices.clear();
    parent.notices.clear();
    parentRest.clear();
    NMHDR header{c.from, 3, c.code};
    EXPECT_EQ(SendMessageW(parent.hwnd(), WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&header)), c.answer)
        << c.code;
    EXPECT_EQ(child.notices, c.childSaw) << c.code;
    EXPECT_EQ(parent.notices, c.parentSaw) << c.code;
    EXPECT_EQ(saw(parentRest, WM_NOTIFY), c.parentOnMessage) << c.code;
  }
  DestroyWindow(control);
}

class RecordingDialog : public Dialog {
 public:
  RecordingDialog(Log& log, UINT throwOn = 0) : log_(log), throwOn_(throwOn) {}
  HWND handleAtInit = nullptr;
  HWND editAtInit = nullptr;
  WPARAM endWith = 0;  // nonzero: onInit posts kEnd with it

 protected:
  bool onInit() override {
    handleAtInit = hwnd();
    editAtInit = item(IDC_EDIT);
    if (throwOn_ == WM_INITDIALOG) throw std::runtime_error("init failed");
    if (endWith) PostMessageW(hwnd(), kEnd, endWith, 0);
    return true;
  }
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM) override {
    log_.messages.push_back(msg);
    if (msg == throwOn_) throw std::runtime_error("handler failed");
    if (msg == kAsk) {
      setResult(40 + static_cast<LRESULT>(wp));
      return TRUE;
    }
    if (msg == kEnd) {
      endModal(static_cast<INT_PTR>(wp));
      return TRUE;
    }
    return FALSE;
  }
  void onException(UINT msg) noexcept override { log_.exceptions.push_back(msg); }

 private:
  Log& log_;
  UINT throwOn_;
};

TEST_F(WindowLayer, ADialogIsReachableFromInitDialogOn) {
  Log log;
  RecordingDialog dialog(log);
  const HWND hwnd = dialog.createModeless(IDD_TEST);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(dialog.handleAtInit, hwnd);
  EXPECT_NE(dialog.editAtInit, nullptr);
  EXPECT_EQ(SendMessageW(hwnd, kAsk, 3, 0), 43);  // the value set with setResult
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(dialog.hwnd(), nullptr);
  EXPECT_EQ(log.messages.back(), static_cast<UINT>(WM_NCDESTROY));

  RecordingDialog modal(log);
  modal.endWith = 7;
  EXPECT_EQ(modal.runModal(IDD_TEST), 7);
  EXPECT_EQ(modal.hwnd(), nullptr);
}

TEST_F(WindowLayer, ExceptionsStopAtTheDialogProcedure) {
  {
    Log log;
    RecordingDialog dialog(log, kAsk);
    const HWND hwnd = dialog.createModeless(IDD_TEST);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(SendMessageW(hwnd, kAsk, 3, 0), 0);
    EXPECT_EQ(log.exceptions, (std::vector<UINT>{kAsk}));
    EXPECT_TRUE(IsWindow(hwnd));
  }
  Log log;
  RecordingDialog modeless(log, WM_INITDIALOG);
  EXPECT_EQ(modeless.createModeless(IDD_TEST), nullptr);
  EXPECT_EQ(modeless.hwnd(), nullptr);
  EXPECT_FALSE(IsWindow(modeless.handleAtInit));
  RecordingDialog modal(log, WM_INITDIALOG);
  EXPECT_EQ(modal.runModal(IDD_TEST), -1);
  EXPECT_EQ(log.exceptions, (std::vector<UINT>{WM_INITDIALOG, WM_INITDIALOG}));
}

// A property sheet's page reaches its object through the PROPSHEETPAGE the
// sheet hands to WM_INITDIALOG; an exception there leaves the sheet and the
// page standing.
TEST_F(WindowLayer, APageOfAPropertySheetIsADialogToo) {
  Log log;
  RecordingDialog first(log);
  RecordingDialog second(log, WM_INITDIALOG);
  PROPSHEETPAGEW pages[] = {first.page(IDD_TEST), second.page(IDD_TEST)};
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
  header.pszCaption = L"sheet";
  header.nPages = 2;
  header.ppsp = pages;
  const HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
  ASSERT_NE(sheet, nullptr);
  const HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_EQ(first.handleAtInit, page);
  EXPECT_EQ(first.hwnd(), page);
  EXPECT_NE(first.editAtInit, nullptr);
  EXPECT_EQ(SendMessageW(page, kAsk, 5, 0), 45);
  // The sheet's notices reach the page's handler.
  const auto notices = std::count(log.messages.begin(), log.messages.end(), static_cast<UINT>(WM_NOTIFY));
  EXPECT_GT(notices, 0);

  EXPECT_TRUE(PropSheet_SetCurSel(sheet, nullptr, 1));
  EXPECT_EQ(log.exceptions, (std::vector<UINT>{WM_INITDIALOG}));
  EXPECT_TRUE(IsWindow(sheet));
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), second.handleAtInit);
  EXPECT_NE(second.hwnd(), nullptr);

  EXPECT_TRUE(DestroyWindow(sheet));
  EXPECT_EQ(first.hwnd(), nullptr);
  EXPECT_EQ(second.hwnd(), nullptr);
}

// Each owner closes with its own kind's call: afterwards the system no
// longer knows the handle.
TEST_F(WindowLayer, OwnersCloseTheirKind) {
  platform::win32::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE rawEvent = event.get();
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(rawEvent, &flags));
  event.reset();
  EXPECT_FALSE(GetHandleInformation(rawEvent, &flags));

  wchar_t temp[MAX_PATH];
  wchar_t path[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  ASSERT_NE(GetTempFileNameW(temp, L"bvl", 0, path), 0u);
  {
    platform::win32::FileHandle file(
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    // Opened without sharing: nobody else gets in while it is held.
    EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  }
  platform::win32::FileHandle again(CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(again);
  again.reset();
  DeleteFileW(path);

  platform::win32::RegKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
  const HKEY rawKey = key.get();
  DWORD subkeys = 0;
  EXPECT_EQ(RegQueryInfoKeyW(rawKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  key.reset();
  EXPECT_NE(RegQueryInfoKeyW(rawKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);

  ASSERT_EQ(GetModuleHandleW(L"msimg32.dll"), nullptr);
  platform::win32::Module module(LoadLibraryW(L"msimg32.dll"));
  ASSERT_TRUE(module);
  module.reset();
  EXPECT_EQ(GetModuleHandleW(L"msimg32.dll"), nullptr);

  Brush brush(CreateSolidBrush(RGB(1, 2, 3)));
  const HBRUSH rawBrush = brush.get();
  EXPECT_EQ(GetObjectType(rawBrush), static_cast<DWORD>(OBJ_BRUSH));
  MemoryDc dc(CreateCompatibleDC(nullptr));
  const HDC rawDc = dc.get();
  const HGDIOBJ before = GetCurrentObject(rawDc, OBJ_BRUSH);
  {
    SelectObjectScope selected(rawDc, rawBrush);
    EXPECT_EQ(GetCurrentObject(rawDc, OBJ_BRUSH), rawBrush);
  }
  EXPECT_EQ(GetCurrentObject(rawDc, OBJ_BRUSH), before);
  brush.reset();
  dc.reset();
  EXPECT_EQ(GetObjectType(rawBrush), 0u);
  EXPECT_EQ(GetObjectType(rawDc), 0u);

  Menu menu(CreatePopupMenu());
  const HMENU rawMenu = menu.get();
  EXPECT_TRUE(IsMenu(rawMenu));
  menu.reset();
  EXPECT_FALSE(IsMenu(rawMenu));

  const BYTE andMask[32 * 4] = {};
  const BYTE xorMask[32 * 4] = {};
  Icon icon(CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, andMask, xorMask));
  const HICON rawIcon = icon.get();
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(rawIcon, &info));
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  icon.reset();
  EXPECT_FALSE(GetIconInfo(rawIcon, &info));
}

// The window's DPI drives sizes and fonts; WM_DPICHANGED's rectangle is taken
// as it comes.
TEST_F(WindowLayer, DpiOfAWindowScalesItsSizesAndFonts) {
  Log log;
  RecordingWindow window(log);
  ASSERT_NE(window.create(testWindow()), nullptr);
  const int dpi = windowDpi(window.hwnd());
  EXPECT_GT(dpi, 0);
  EXPECT_EQ(dpi, systemDpi());  // one monitor
  EXPECT_EQ(scaled(window.hwnd(), 200), scaleForDpi(200, dpi));

  const Font font = createPointFont(L"Tahoma", 12, FW_BOLD, dpi);
  LOGFONTW lf{};
  ASSERT_EQ(GetObjectW(font.get(), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, fontHeightForPoints(12, dpi));
  EXPECT_EQ(lf.lfWeight, FW_BOLD);

  RECT suggested{30, 40, 30 + 450, 40 + 300};
  applySuggestedRect(window.hwnd(), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(window.hwnd(), &now);
  EXPECT_EQ(now.left, 30);
  EXPECT_EQ(now.top, 40);
  EXPECT_EQ(now.right - now.left, 450);
  EXPECT_EQ(now.bottom - now.top, 300);
}

}  // namespace
}  // namespace brevlin::ui
