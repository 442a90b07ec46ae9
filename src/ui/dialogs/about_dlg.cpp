#include "ui/dialogs/about_dlg.h"

#include "brevlin_settings.h"
#include "core/text.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "ui/view_assets.h"
#include "ui/win/dialog.h"

namespace brevlin::ui {

namespace {

class AboutDlg : public Dialog {
 protected:
  bool onInit() override {
    SetDlgItemTextW(hwnd(), BRV_IDC_VERSION, platform::win32::wide(versionText()));
    centre();
    return true;
  }

  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM) override {
    switch (msg) {
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC: {
        // The texts are drawn straight onto the white.
        const auto dc = reinterpret_cast<HDC>(wp);
        SetBkColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
      }
      case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
          endModal(LOWORD(wp));
          return TRUE;
        }
        break;
      default: break;
    }
    return FALSE;
  }
};

}  // namespace

std::u16string versionText() { return fromLatin1(settings::kVersionText); }

void runAboutBox(HWND owner) {
  AboutDlg dialog;
  dialog.runModal(BRV_DLG_ABOUT, owner, resourceInstance());
}

}  // namespace brevlin::ui
