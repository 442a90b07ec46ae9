// Reading the clipboard's text.
#include "platform/clipboard.h"

#include <windows.h>

#include "platform/codepage.h"

namespace brevlin::platform {

bool clipboardText(void* window, std::u16string& out) {
  if (!OpenClipboard(static_cast<HWND>(window))) return false;
  bool ok = false;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* text = static_cast<const char*>(GlobalLock(data))) {
      // The data need not be terminated within its block: stay inside it.
      const SIZE_T size = GlobalSize(data);
      SIZE_T n = 0;
      while (n < size && text[n] != '\0') ++n;
      out = fromAnsi(text, n);
      GlobalUnlock(data);
      ok = true;
    }
  }
  CloseClipboard();
  return ok;
}

}  // namespace brevlin::platform
