#include "views_support.h"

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

}  // namespace

ShownMenu contextMenuOf(HWND list, bool atSelection) {
  ShownMenu shown;
  gWatch = {&shown, false};
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, readMenu);
  LPARAM at = -1;  // the keyboard's menu
  if (!atSelection) {
    POINT p = rowPoint(list, -1);
    ClientToScreen(list, &p);
    at = MAKELPARAM(p.x, p.y);
  }
  SendMessageW(list, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), at);
  KillTimer(nullptr, timer);
  pump();
  return shown;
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
    auto* c = new ClientCore(folder() + u"config");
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
