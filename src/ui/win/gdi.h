// Owners of the user interface's GDI objects, menus, icons and memory device
// contexts (the kernel's handles are in platform/win32/handles.h). None of
// the calls has an A or W form.
#pragma once

#include <windows.h>

#include "platform/unique_handle.h"

namespace brevlin::ui {

// Brushes, pens, fonts, bitmaps and regions, each under its own type.
template <class T>
struct GdiObjectKind {
  using Type = T;
  static Type none() noexcept { return nullptr; }
  static void close(Type object) noexcept { DeleteObject(object); }
};
struct MenuKind {
  using Type = HMENU;
  static Type none() noexcept { return nullptr; }
  static void close(Type menu) noexcept { DestroyMenu(menu); }
};
// Icons that the program created or loaded without LR_SHARED; shared icons
// are never destroyed.
struct IconKind {
  using Type = HICON;
  static Type none() noexcept { return nullptr; }
  static void close(Type icon) noexcept { DestroyIcon(icon); }
};
// Device contexts from CreateCompatibleDC (not GetDC's, which are released).
struct MemoryDcKind {
  using Type = HDC;
  static Type none() noexcept { return nullptr; }
  static void close(Type dc) noexcept { DeleteDC(dc); }
};

template <class T>
using GdiObject = platform::UniqueHandle<GdiObjectKind<T>>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using Menu = platform::UniqueHandle<MenuKind>;
using Icon = platform::UniqueHandle<IconKind>;
using MemoryDc = platform::UniqueHandle<MemoryDcKind>;

// Selects an object into a device context and puts the previous one back
// when it goes out of scope.
class SelectObjectScope {
 public:
  SelectObjectScope(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~SelectObjectScope() {
    if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }
  SelectObjectScope(const SelectObjectScope&) = delete;
  SelectObjectScope& operator=(const SelectObjectScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace brevlin::ui
