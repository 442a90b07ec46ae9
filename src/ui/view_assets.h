// What the views draw with: image lists made from the language library's
// bitmaps at the size a DPI asks for, and the system's message font.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "platform/unique_handle.h"
#include "ui/win/gdi.h"

namespace brevlin::ui {

struct ImageListKind {
  using Type = HIMAGELIST;
  static Type none() noexcept { return nullptr; }
  static void close(Type list) noexcept { ImageList_Destroy(list); }
};
using ImageList = platform::UniqueHandle<ImageListKind>;

// A row of square images, each `size96` pixels at 96 DPI, in bitmap
// `bitmapId` of `module` (its drawings for 150 % and 200 % at bitmapId +
// 1000 and + 2000). The drawing of the DPI's size is taken as it is; another
// size takes the next larger drawing and reduces it (the 200 % one is
// enlarged above 200 %). `key` is the transparent colour. Null when the
// bitmap is missing.
ImageList loadImageList(HINSTANCE module, int bitmapId, int size96, COLORREF key, int dpi);

// The language library's module (for menus and bitmaps); the program's own
// module when none is loaded.
HINSTANCE resourceInstance();

// The system's message font at `dpi` (lists, tabs).
Font messageFont(int dpi);

// A strip of tabs, child `id` of `parent`, placed later by the view's
// layout. Null when it cannot be made.
HWND createTabStrip(HWND parent, int id);

}  // namespace brevlin::ui
