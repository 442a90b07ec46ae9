// What the views' tests share: a plain window to hold a view, a client core
// started over the built language libraries, a callback that records what
// the views ask for and send, and the user's ways of reading and working a
// list view.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/client_core.h"
#include "framework/transfer_row.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "ui/views_callback.h"
#include "ui/win/window.h"

namespace brevlin::ui {
class LinksView;
class UploadingView;
}  // namespace brevlin::ui

namespace brevlin::ui::test {

inline std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Handles everything posted so far (a view refreshes once its messages run).
inline void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Waits, handling messages, until `done` holds or `ms` pass.
template <class Done>
bool pumpUntil(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
    pump();
  }
  return true;
}

inline std::u16string itemText(HWND list, int position, int column) {
  wchar_t text[512] = L"";
  ListView_GetItemText(list, position, column, text, 512);
  return reinterpret_cast<const char16_t*>(text);
}

inline std::vector<std::u16string> columnTitles(HWND list) {
  std::vector<std::u16string> out;
  const int count = Header_GetItemCount(ListView_GetHeader(list));
  for (int c = 0; c < count; ++c) {
    wchar_t text[128] = L"";
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 128;
    ListView_GetColumn(list, c, &column);
    out.push_back(reinterpret_cast<const char16_t*>(text));
  }
  return out;
}

// The tip the list shows once the mouse rests on the row's name; empty when
// none shows within a few seconds.
std::u16string hoverTip(HWND list, int position);

// A point inside the row at `position`, or below the last row for -1.
inline POINT rowPoint(HWND list, int position) {
  RECT r{};
  if (position >= 0) {
    ListView_GetItemRect(list, position, &r, LVIR_LABEL);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  GetClientRect(list, &r);
  return {r.right / 2, r.bottom - 4};
}

inline void doubleClick(HWND list, int position) {
  const POINT p = rowPoint(list, position);
  PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  pump();
}

inline void pressKey(HWND list, UINT key) {
  SendMessageW(list, WM_KEYDOWN, key, 1);
  SendMessageW(list, WM_KEYUP, key, 0xC0000001);
  pump();
}

// The key with Ctrl held, as the thread's keyboard state tells it.
inline void pressWithControl(HWND list, UINT key) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  BYTE held[256];
  std::copy(keys, keys + 256, held);
  held[VK_CONTROL] = 0x80;
  SetKeyboardState(held);
  pressKey(list, key);
  SetKeyboardState(keys);
}

inline void clickTab(HWND tabs, int index) {
  RECT r{};
  TabCtrl_GetItemRect(tabs, index, &r);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(tabs, WM_LBUTTONUP, 0, at);
  pump();
}

// The popup menu shown: its commands and the positions of greyed items.
struct ShownMenu {
  std::vector<int> commands;  // separators left out
  std::vector<int> greyed;    // positions, separators counted
};

// Opens the list's context menu (from the keyboard at the selection, or a
// right click below the rows), reads the menu once it shows and closes it.
// With `chord` (keys held in turn, released the other way round) the menu
// is asked for by typing it in the list.
ShownMenu contextMenuOf(HWND list, bool atSelection, const std::vector<WORD>& chord = {});

inline std::string clipboardAnsi(HWND owner) {
  std::string out;
  if (!OpenClipboard(owner)) return out;
  if (const HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* text = static_cast<const char*>(GlobalLock(data))) {
      out = text;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

// The window as the screen shows it (its client area, or with `whole` its
// frame too), as a 24-bit BMP file.
bool saveWindowPicture(HWND window, const char* path, bool whole);

// The main window's part: it answers the removal question and records what
// the views hand over.
class RecordingCallback : public ViewsCallback {
 public:
  bool confirmRemoval(int count) override {
    asked.push_back(count);
    return answer;
  }
  void showMessage(unsigned textId, UINT) override { messages.push_back(textId); }
  void windowCommand(int command) override { commands.push_back(command); }
  void toolbarState(int command, bool enabled) override { toolbar.push_back({command, enabled}); }
  void clear() { toolbar.clear(); }
  // 1 enabled, -1 disabled, as last sent for that command; 0 when none was.
  int lastState(int command) const {
    int state = 0;
    for (const auto& [c, on] : toolbar)
      if (c == command) state = on ? 1 : -1;
    return state;
  }

  bool answer = true;
  std::vector<int> asked;
  std::vector<unsigned> messages;
  std::vector<int> commands;
  std::vector<std::pair<int, bool>> toolbar;  // each toolbarState(), in order
};

// A plain top-level window that holds one view over its client area.
class HostWindow : public Window {
 public:
  ~HostWindow() override { destroy(); }
  HWND create(int width = 900, int height = 360);
  void place(HWND child) {
    child_ = child;
    fit();
  }

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_SIZE) fit();
    return defaultProc(msg, wp, lp);
  }

 private:
  void fit() {
    RECT r{};
    GetClientRect(hwnd(), &r);
    if (child_) MoveWindow(child_, 0, 0, r.right, r.bottom, TRUE);
  }
  HWND child_ = nullptr;
};

// The core's shell in these tests: it hands the core's events to the views
// the test names, as the main window does, and keeps the accounts shown.
class ForwardingShell : public ClientCoreCallback {
 public:
  void wakeUp() override {}
  void rowsChanged() override;
  void groupChanged(const GroupRow& group) override;
  void groupShown(const GroupRow& group) override;
  void groupClosed(const std::u16string& key) override;
  void linkAdded(const std::u16string& key, const CompletedUpload& link) override;

  UploadingView* rows = nullptr;
  LinksView* links = nullptr;
  std::vector<std::u16string> shown;  // the groupShown() keys
};
ForwardingShell& shell();

// A client core started over the language libraries beside the program,
// with its configuration in a folder of its own, made for the whole run;
// its shell is shell().
ClientCore& core();
// That folder and the downloads' folder in it (with the separator).
const std::u16string& folder();
std::u16string downloadsFolder();

// The one window of the run that holds the view of each test (a top-level
// window takes the system seconds to go).
HostWindow& host();

class ViewsTest : public ::testing::Test {
 protected:
  ViewsTest() : host(test::host()) {}
  void SetUp() override {
    ASSERT_TRUE(core().created());
    ASSERT_NE(host.hwnd(), nullptr);
  }
  void TearDown() override {
    host.place(nullptr);
    pump();
  }

  HostWindow& host;
  RecordingCallback callback;
};

// What a manager would tell the core: a row, or a row that goes. The view
// that shows the core's rows (shell().rows) is told, as the window tells it.
void sendRow(const TransferRow& row);
void dropRow(const TransferRow& row);
// Every row of the core goes (each test starts with none).
void dropAllRows();

}  // namespace brevlin::ui::test
