// The base of every window of the client: the object is reachable from the
// first message it can be (WM_NCCREATE, through CREATESTRUCT) to the last
// (WM_NCDESTROY), messages go to one virtual handler, and no exception
// leaves the window procedure.
#pragma once

#include <windows.h>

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
  Window() = default;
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
  LRESULT defaultProc(UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd_, msg, wp, lp); }
  // onMessage threw; the exception is dropped here. The message then gets
  // its default handling, and WM_NCCREATE and WM_CREATE fail the creation.
  virtual void onException(UINT) noexcept {}

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  HWND hwnd_ = nullptr;
};

}  // namespace brevlin::ui
