#include "ui/ui_text.h"

#include "core/resources.h"
#include "platform/win32/wide.h"
#include "ui/frame_logic.h"

namespace brevlin::ui {

std::wstring text(unsigned id) {
  const std::u16string s = loadString(id);
  return std::wstring(s.begin(), s.end());
}

int messageBox(HWND owner, unsigned id, UINT flags) {
  return MessageBoxW(owner, text(id).c_str(), text(128).c_str(), flags);
}

int messageBoxText(HWND owner, const std::u16string& message, UINT flags) {
  const std::wstring wide(message.begin(), message.end());
  return MessageBoxW(owner, wide.c_str(), text(128).c_str(), flags);
}

std::u16string windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, buffer.data(), length + 1);
  return platform::win32::fromWide(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
}

Bitmap loadScaledBitmap(int baseId, int dpi) {
  const HINSTANCE module = resourceInstance();
  const int id = bitmapForDpi(baseId, dpi);
  HANDLE image = LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  if (!image && id != baseId)
    image = LoadImageW(module, MAKEINTRESOURCEW(baseId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  return Bitmap(static_cast<HBITMAP>(image));
}

Icon loadIcon(int id, int size) {
  return Icon(
      static_cast<HICON>(LoadImageW(resourceInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0)));
}

}  // namespace brevlin::ui
