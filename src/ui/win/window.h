// The base of every window of the client: the object is reachable from the
// first message it can be (WM_NCCREATE, through CREATESTRUCT) to the last
// (WM_NCDESTROY), the common messages go to typed handlers and the rest to
// one virtual handler, and no exception leaves the window procedure.
#pragma once

#include <windows.h>

#include <optional>

namespace brevlin::ui {

struct WindowClassArgs {
  const wchar_t* name = nullptr;
  HINSTANCE instance = nullptr;  // null: the program's own module
  UINT style = CS_HREDRAW | CS_VREDRAW;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HCURSOR cursor = nullptr;     // null: the arrow
  HBRUSH background = nullptr;  // null: the window paints its background itself
};

struct CreateArgs {
  const wchar_t* className = nullptr;
  const wchar_t* title = L"";
  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD exStyle = 0;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  int width = CW_USEDEFAULT;
  int height = CW_USEDEFAULT;
  HWND parent = nullptr;
  HMENU menuOrId = nullptr;      // a child's control identifier
  HINSTANCE instance = nullptr;  // null: the program's own module
};

class Window {
 public:
  // Who paints the client area. kOffScreen: the layer answers WM_PAINT and
  // WM_PRINTCLIENT by calling onPaint, for WM_PAINT on a bitmap of the client
  // area's size that goes to the screen in one piece (nothing flickers), and
  // the background is never erased on its own. kSystem: those messages reach
  // onMessage like any other.
  enum class Paint { kSystem, kOffScreen };

  explicit Window(Paint paint = Paint::kSystem) : paint_(paint) {}
  // A window that still exists is destroyed without reaching the handlers
  // (the derived part is already gone): a class that must see its own
  // WM_DESTROY calls destroy() in its destructor.
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Registers a class whose windows are Window objects. A class of that name
  // that this module registered before counts as success.
  static bool registerClass(const WindowClassArgs& args);

  // Creates the window of a class registered with registerClass. Null
  // when it cannot be created, when this object already has a window, and
  // when WM_NCCREATE or WM_CREATE refused or threw.
  HWND create(const CreateArgs& args);
  // A visible child of `parent` with the control identifier `id`, at the
  // parent's top left; `fillParent`: as large as the parent's client area
  // (otherwise empty until it is first laid out).
  HWND createChild(const wchar_t* className, HWND parent, int id, bool fillParent);
  void destroy();
  HWND hwnd() const { return hwnd_; }

 protected:
  // Every message from WM_NCCREATE to WM_NCDESTROY; hwnd() is set for all of
  // them and null after the last. Returns defaultProc(...) for what it does
  // not handle. The object must outlive its window's messages: it is not
  // deleted from inside its own handler.
  virtual LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) { return defaultProc(msg, wp, lp); }

  // The typed handlers come before onMessage; the message goes on to
  // onMessage when they return false (nullopt), which is what they do unless
  // a class overrides them.
  //
  // The whole client area `client` (left and top 0) drawn into `dc`; only
  // with Paint::kOffScreen.
  virtual void onPaint(HDC /*dc*/, const RECT& /*client*/) {}
  // WM_SIZE: the client area's new size. Handled: the message answers 0.
  virtual bool onSize(int /*width*/, int /*height*/) { return false; }
  // WM_TIMER of SetTimer(hwnd(), id, ...). Handled: the message answers 0.
  virtual bool onTimerFired(UINT_PTR /*id*/) { return false; }
  // A child's WM_NOTIFY, with the message's answer. A notification from a
  // child that is itself a Window is first offered to that child's onNotify
  // (reflected: a control handles what it reports about itself), then to the
  // parent's.
  virtual std::optional<LRESULT> onNotify(NMHDR& /*header*/) { return std::nullopt; }

  LRESULT defaultProc(UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd_, msg, wp, lp); }
  // onMessage threw; the exception is dropped here. The message then gets
  // its default handling, and WM_NCCREATE and WM_CREATE fail the creation.
  virtual void onException(UINT) noexcept {}

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // The object behind one of these windows; null for any other window.
  static Window* of(HWND hwnd);
  LRESULT dispatch(UINT msg, WPARAM wp, LPARAM lp);
  void paintOffScreen();

  HWND hwnd_ = nullptr;
  Paint paint_;
};

}  // namespace brevlin::ui
