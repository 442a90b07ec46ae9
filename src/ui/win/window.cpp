#include "ui/win/window.h"

namespace brevlin::ui {

namespace {

HINSTANCE moduleOr(HINSTANCE instance) { return instance ? instance : GetModuleHandleW(nullptr); }

}  // namespace

bool Window::registerClass(const WindowClassArgs& args) {
  const HINSTANCE instance = moduleOr(args.instance);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // Registered before: fine as long as its windows come here.
  if (GetClassInfoExW(instance, args.name, &existing)) return existing.lpfnWndProc == &Window::procedure;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = args.style;
  wc.lpfnWndProc = &Window::procedure;
  wc.hInstance = instance;
  wc.hIcon = args.icon;
  wc.hIconSm = args.smallIcon;
  wc.hCursor = args.cursor ? args.cursor : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = args.background;
  wc.lpszClassName = args.name;
  return RegisterClassExW(&wc) != 0;
}

Window::~Window() {
  if (!hwnd_) return;
  // The derived object is gone: the last messages take the default course.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

HWND Window::create(const CreateArgs& args) {
  if (hwnd_) return nullptr;
  const HWND hwnd =
      CreateWindowExW(args.exStyle, args.className, args.title, args.style, args.x, args.y, args.width,
                      args.height, args.parent, args.menuOrId, moduleOr(args.instance), this);
  hwnd_ = hwnd;  // null after a refused creation, whether or not WM_NCDESTROY came
  return hwnd;
}

HWND Window::createChild(const wchar_t* className, HWND parent, int id, bool fillParent) {
  RECT area{};
  if (fillParent) GetClientRect(parent, &area);
  CreateArgs args;
  args.className = className;
  args.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
  args.x = args.y = 0;
  args.width = area.right;
  args.height = area.bottom;
  args.parent = parent;
  args.menuOrId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
  return create(args);
}

void Window::destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK Window::procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* self = nullptr;
  if (msg == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    if (self) {
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  } else {
    self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // Before WM_NCCREATE (WM_GETMINMAXINFO) and after WM_NCDESTROY.
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);

  LRESULT result = 0;
  try {
    result = self->onMessage(msg, wp, lp);
  } catch (...) {
    // Nothing unwinds through the system's frames.
    self->onException(msg);
    if (msg == WM_NCCREATE)
      result = FALSE;
    else if (msg == WM_CREATE)
      result = -1;
    else
      result = DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

}  // namespace brevlin::ui
