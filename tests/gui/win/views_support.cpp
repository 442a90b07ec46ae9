#include "views_support.h"

#include <fstream>

#include "download/download_network.h"
#include "ui/links_view.h"
#include "ui/uploading_view.h"
#include "ui/win/gdi.h"
#include "upload/upload_network.h"

namespace brevlin::ui::test {

namespace {

constexpr wchar_t kHostClass[] = L"BrevlinViewsTestHost";

struct MenuWatch {
  ShownMenu* out = nullptr;
  bool done = false;
};
MenuWatch gWatch;

// Runs inside the menu's own message loop: reads the menu once its window
// is there, then ends it.
void CALLBACK readMenu(HWND, UINT, UINT_PTR, DWORD) {
  if (gWatch.done) return;
  const HWND popup = FindWindowW(L"#32768", nullptr);
  if (!popup || !IsWindowVisible(popup)) return;
  const HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  if (!menu) return;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) continue;
    gWatch.out->commands.push_back(static_cast<int>(GetMenuItemID(menu, i)));
    if (state & MF_GRAYED) gWatch.out->greyed.push_back(i);
  }
  gWatch.done = true;
  EndMenu();
}

INPUT keyInput(WORD key, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  in.ki.dwFlags = flags;
  return in;
}

}  // namespace

ShownMenu contextMenuOf(HWND list, bool atSelection, const std::vector<WORD>& chord) {
  ShownMenu shown;
  gWatch = {&shown, false};
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, readMenu);
  LPARAM at = -1;  // the keyboard's menu
  if (!atSelection) {
    POINT p = rowPoint(list, -1);
    ClientToScreen(list, &p);
    at = MAKELPARAM(p.x, p.y);
  }
  if (!chord.empty()) {
    // Pressed for real: the system makes the menu request of the keys.
    SetForegroundWindow(GetAncestor(list, GA_ROOT));
    SetFocus(list);
    std::vector<INPUT> in;
    for (WORD key : chord) in.push_back(keyInput(key, 0));
    for (auto k = chord.rbegin(); k != chord.rend(); ++k) in.push_back(keyInput(*k, KEYEVENTF_KEYUP));
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    for (int i = 0; i < 5 && !gWatch.done; ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
      pump();
    }
  } else {
    SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), at);
  }
  KillTimer(nullptr, timer);
  pump();
  return shown;
}

namespace {

// The visible tool tip window of this thread owned by `owner` (a popup is
// owned by the top-level window of the one it was made for), if any.
HWND shownTip(HWND owner) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{owner};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        wchar_t name[64] = L"";
        GetClassNameW(w, name, 64);
        if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && GetWindow(w, GW_OWNER) == s->owner && IsWindowVisible(w))
          s->found = w;
        return s->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

std::u16string hoverTip(HWND list, int position) {
  SetForegroundWindow(GetAncestor(list, GA_ROOT));
  RECT r{};
  ListView_GetItemRect(list, position, &r, LVIR_LABEL);
  POINT p{r.left + 8, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  SetCursorPos(p.x, p.y);
  // The tip shows after the system's hover time; its window appearing is
  // a message of this thread, so each one wakes the look.
  const DWORD until = GetTickCount() + 3000;
  for (;;) {
    pump();
    if (const HWND tip = shownTip(GetAncestor(list, GA_ROOT))) {
      // The text it shows: the current tool's, as it was asked for.
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      if (!SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
        return u"(no current tool)";
      wchar_t text[512] = L"";
      tool.lpszText = text;
      SendMessageW(tip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
      return reinterpret_cast<const char16_t*>(text);
    }
    const DWORD now = GetTickCount();
    if (now >= until) return {};
    MsgWaitForMultipleObjects(0, nullptr, FALSE, until - now, QS_ALLINPUT);
  }
}

bool saveWindowPicture(HWND window, const char* path, bool whole) {
  RECT r{};
  if (whole) {
    GetWindowRect(window, &r);
  } else {
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  }
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const HDC screen = GetDC(nullptr);
  MemoryDc dc(CreateCompatibleDC(screen));
  Bitmap bitmap(CreateCompatibleBitmap(screen, width, height));
  {
    SelectObjectScope select(dc.get(), bitmap.get());
    BitBlt(dc.get(), 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  }
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::string pixels(static_cast<size_t>(stride) * height, '\0');
  const int lines = GetDIBits(screen, bitmap.get(), 0, height, pixels.data(),
                              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (lines != height) return false;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

HWND HostWindow::create(int width, int height) {
  if (!registerClass({.name = kHostClass, .background = GetSysColorBrush(COLOR_BTNFACE)})) return nullptr;
  CreateArgs args;
  args.className = kHostClass;
  args.title = L"Views";
  args.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN;
  args.x = 20;
  args.y = 20;
  args.width = width;
  args.height = height;
  return Window::create(args);
}

const std::u16string& folder() {
  static const std::u16string path = [] {
    std::u16string temp;
    platform::tempFolder(temp);
    if (!temp.empty() && temp.back() != u'\\') temp += u'\\';
    std::u16string name;
    for (char c : std::to_string(GetCurrentProcessId())) name += static_cast<char16_t>(c);
    const std::u16string out = temp + u"brevlin_views_" + name + u"\\";
    platform::createFolderTree(out);
    return out;
  }();
  return path;
}

std::u16string downloadsFolder() {
  const std::u16string path = folder() + u"downloads\\";
  platform::createFolderTree(path);
  return path;
}

ClientCore& core() {
  static ClientCore* instance = [] {
    auto* c = new ClientCore(shell(), folder() + u"config");
    StartOptions options;
    platform::programFolder(options.programFolder);
    options.lcid = 1033;
    options.createIdentity = true;
    if (c->start(options) == StartResult::kOk) {
      c->store().setText(u"destdir", downloadsFolder());
      c->create(u"");
    }
    return c;
  }();
  return *instance;
}

void ForwardingShell::rowsChanged() {
  if (rows) rows->rowsChanged();
}
void ForwardingShell::groupChanged(const GroupRow& group) {
  if (links) links->groupChanged(group);
}
void ForwardingShell::groupShown(const GroupRow& group) {
  shown.push_back(group.key);
  if (links) links->groupShown(group);
}
void ForwardingShell::groupClosed(const std::u16string& key) {
  if (links) links->groupClosed(key);
}
void ForwardingShell::linkAdded(const std::u16string& key, const CompletedUpload& link) {
  if (links) links->linkAdded(key, link);
}

ForwardingShell& shell() {
  static ForwardingShell* instance = new ForwardingShell;
  return *instance;
}

void sendRow(const TransferRow& row) {
  if (row.upload)
    core().uploadEvents().uploadRow(row);
  else
    core().downloadEvents().downloadRow(row);
  shell().rowsChanged();
}

void dropRow(const TransferRow& row) {
  if (row.upload)
    core().uploadEvents().uploadLeft(row.id, UploadOutcome::kDropped);
  else
    core().downloadEvents().downloadLeft(row.id, DownloadOutcome::kRemovedFinished);
  shell().rowsChanged();
}

void dropAllRows() {
  const std::vector<TransferRow> rows = core().rows();
  for (const TransferRow& row : rows) dropRow(row);
}

HostWindow& host() {
  static HostWindow* window = [] {
    auto* w = new HostWindow;
    w->create();
    return w;
  }();
  return *window;
}

// The folder goes with the run; the core is closed first (its queues and
// files live there).
class Cleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    host().destroy();
    core().close();
    platform::removeTree(folder());
  }
};
const auto* const gCleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

}  // namespace brevlin::ui::test
