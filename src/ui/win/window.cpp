#include "ui/win/window.h"

#include "ui/win/gdi.h"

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

Window* Window::of(HWND hwnd) {
  if (!hwnd || reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) != &Window::procedure)
    return nullptr;
  return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Window::paintOffScreen() {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  if (dc && !IsRectEmpty(&client)) {
    MemoryDc memory(CreateCompatibleDC(dc));
    Bitmap canvas(memory ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr);
    if (canvas) {
      SelectObjectScope canvasScope(memory.get(), canvas.get());
      onPaint(memory.get(), client);
      const RECT& part = ps.rcPaint;
      BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, memory.get(), part.left,
             part.top, SRCCOPY);
    } else {
      onPaint(dc, client);  // no memory for the bitmap: straight to the screen
    }
  }
  EndPaint(hwnd_, &ps);
}

LRESULT Window::dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      if (paint_ == Paint::kOffScreen) return 1;  // onPaint covers it all
      break;
    case WM_PAINT:
      if (paint_ != Paint::kOffScreen) break;
      paintOffScreen();
      return 0;
    case WM_PRINTCLIENT: {
      if (paint_ != Paint::kOffScreen) break;
      RECT client{};
      GetClientRect(hwnd_, &client);
      onPaint(reinterpret_cast<HDC>(wp), client);
      return 0;
    }
    case WM_SIZE:
      if (onSize(LOWORD(lp), HIWORD(lp))) return 0;
      break;
    case WM_TIMER:
      if (onTimerFired(wp)) return 0;
      break;
    case WM_NOTIFY: {
      auto& header = *reinterpret_cast<NMHDR*>(lp);
      Window* const child = header.hwndFrom != hwnd_ ? of(header.hwndFrom) : nullptr;
      if (child) {
        if (const auto answer = child->onNotify(header)) return *answer;
      }
      if (const auto answer = onNotify(header)) return *answer;
      break;
    }
    default: break;
  }
  return onMessage(msg, wp, lp);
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
    result = self->dispatch(msg, wp, lp);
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
