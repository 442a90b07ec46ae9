#include "ui/view_assets.h"

#include <commctrl.h>

#include "core/resources.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

Bitmap loadBitmap(HINSTANCE module, int id) {
  return Bitmap(static_cast<HBITMAP>(
      LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

// The bitmap redrawn at `size` per image. Nearest pixels keep the key colour
// exact, so the transparent parts stay transparent.
Bitmap resized(HBITMAP source, int fromSize, int size) {
  BITMAP info{};
  if (!GetObjectW(source, sizeof info, &info) || fromSize <= 0) return {};
  const int count = info.bmWidth / fromSize;
  const HDC screen = GetDC(nullptr);
  Bitmap out(CreateCompatibleBitmap(screen, count * size, size));
  MemoryDc from(CreateCompatibleDC(screen));
  MemoryDc to(CreateCompatibleDC(screen));
  ReleaseDC(nullptr, screen);
  if (!out || !from || !to) return {};
  {
    SelectObjectScope a(from.get(), source);
    SelectObjectScope b(to.get(), out.get());
    SetStretchBltMode(to.get(), COLORONCOLOR);
    StretchBlt(to.get(), 0, 0, count * size, size, from.get(), 0, 0, count * fromSize, fromSize, SRCCOPY);
  }
  return out;
}

}  // namespace

HINSTANCE resourceInstance() {
  const ResourceLibrary* library = resourceModule();
  void* handle = library ? library->nativeHandle() : nullptr;
  return handle ? static_cast<HINSTANCE>(handle) : GetModuleHandleW(nullptr);
}

Font messageFont(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return {};
  // The system gives it sized for its own DPI.
  metrics.lfMessageFont.lfHeight = rescaleForDpi(metrics.lfMessageFont.lfHeight, systemDpi(), dpi);
  return Font(CreateFontIndirectW(&metrics.lfMessageFont));
}

ImageList loadImageList(HINSTANCE module, int bitmapId, int size96, COLORREF key, int dpi) {
  const int size = scaleForDpi(size96, dpi);
  // The drawings: 100 %, 150 %, 200 %.
  const struct {
    int id;
    int size;
  } drawings[] = {{bitmapId, size96}, {bitmapId + 1000, size96 * 3 / 2}, {bitmapId + 2000, size96 * 2}};
  Bitmap bitmap;
  int from = 0;
  for (const auto& d : drawings) {
    if (d.size < size) continue;
    bitmap = loadBitmap(module, d.id);
    from = d.size;
    if (bitmap) break;
  }
  if (!bitmap) {
    bitmap = loadBitmap(module, drawings[2].id);
    from = drawings[2].size;
  }
  if (!bitmap) {
    bitmap = loadBitmap(module, bitmapId);
    from = size96;
  }
  if (!bitmap) return {};
  if (from != size) {
    Bitmap scaled = resized(bitmap.get(), from, size);
    if (!scaled) return {};
    bitmap = std::move(scaled);
  }
  BITMAP info{};
  GetObjectW(bitmap.get(), sizeof info, &info);
  const int count = size > 0 ? info.bmWidth / size : 0;
  ImageList list(ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, count, 0));
  if (!list) return {};
  // The list copies the images and makes the mask; the bitmap goes after.
  if (ImageList_AddMasked(list.get(), bitmap.get(), key) < 0) return {};
  return list;
}

HWND createTabStrip(HWND parent, int id) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES};
  InitCommonControlsEx(&icc);
  return CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | TCS_TABS,
                         0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace brevlin::ui
