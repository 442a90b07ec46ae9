// Reading the clipboard's text; declared with the shared routines.
#include <windows.h>

#include <string>

#include "core/routines.h"
#include "platform/codepage.h"

namespace brevlin {

bool clipboardText(void* window, std::u16string& out) {
  if (!OpenClipboard(static_cast<HWND>(window))) return false;
  bool ok = false;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* text = static_cast<const char*>(GlobalLock(data))) {
      // The data need not be terminated within its block: stay inside it.
      const SIZE_T size = GlobalSize(data);
      SIZE_T n = 0;
      while (n < size && text[n] != '\0') ++n;
      out = platform::fromAnsi(text, n);
      GlobalUnlock(data);
      ok = true;
    }
  }
  CloseClipboard();
  return ok;
}

}  // namespace brevlin
