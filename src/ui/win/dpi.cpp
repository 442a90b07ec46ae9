#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

// Calls of Windows 10 looked up at run time: the program also runs on 7.
template <class Fn>
Fn user32Function(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

int systemDpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  static const auto forSystem = user32Function<GetDpiForSystemFn>("GetDpiForSystem");
  if (forSystem) return static_cast<int>(forSystem());
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kBaseDpi;
}

int windowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto forWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
  const int dpi = forWindow && window ? static_cast<int>(forWindow(window)) : 0;
  return dpi > 0 ? dpi : systemDpi();
}

bool enablePerMonitorDpiAwareness() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  static const auto setContext = user32Function<SetContextFn>("SetProcessDpiAwarenessContext");
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; the headers name it only for
  // Windows 10 targets.
  const HANDLE perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
  return setContext && setContext(perMonitorV2);
}

void applySuggestedRect(HWND window, LPARAM suggested) {
  const RECT* r = reinterpret_cast<const RECT*>(suggested);
  if (!r) return;
  SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

Font createPointFont(const wchar_t* face, int points, int weight, int dpi) {
  LOGFONTW lf{};
  lf.lfHeight = fontHeightForPoints(points, dpi);
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  return Font(CreateFontIndirectW(&lf));
}

}  // namespace brevlin::ui
