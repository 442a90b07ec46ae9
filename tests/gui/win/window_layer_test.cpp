// The window layer on a real window system: where the object becomes
// reachable, what an exception in a handler does, and that each owner
// closes its own kind of handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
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
