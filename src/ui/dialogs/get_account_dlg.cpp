/*
 * Runs the registration dialog. onInit replaces the link placeholder with a live link, fills the
 * project list and starts with OK disabled. Each edit of the e-mail field enables OK only for an
 * acceptable address. finish stores the trimmed e-mail and the chosen project, then ends the modal
 * loop.
 */
#include "ui/dialogs/get_account_dlg.h"

#include "core/resources.h"
#include "core/text.h"
#include "resource_ids.h"
#include "ui/view_assets.h"
#include "ui/dialog_logic.h"
#include "ui/dialogs/controls.h"

namespace brevlin::ui {

INT_PTR GetAccountDlg::run(HWND owner) { return runModal(BRV_DLG_REGISTER, owner, resourceInstance()); }

bool GetAccountDlg::onInit() {
  centre();
  link_.replace(hwnd(), BRV_IDC_REG_LINK, loadString(148), loadString(147));
  const std::vector<std::u16string> projects = splitList(loadString(res::kServiceHosts));
  fillCombo(hwnd(), BRV_IDC_REG_PROJECT, projects, projects.empty() ? -1 : 0);
  enableControl(hwnd(), IDOK, false);
  return true;
}

void GetAccountDlg::finish(INT_PTR code) {
  // OK with an unacceptable address keeps the dialog open, while Cancel closes it and still stores
  // both fields.
  if (code == IDOK && !emailAcceptable(controlText(hwnd(), BRV_IDC_EMAIL))) return;
  project_ = comboSelectedText(hwnd(), BRV_IDC_REG_PROJECT);
  email_ = trim(controlText(hwnd(), BRV_IDC_EMAIL));
  endModal(code);
}

INT_PTR GetAccountDlg::onMessage(UINT msg, WPARAM wp, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wp)) {
    case BRV_IDC_EMAIL:
      if (HIWORD(wp) == EN_CHANGE)
        enableControl(hwnd(), IDOK, emailAcceptable(controlText(hwnd(), BRV_IDC_EMAIL)));
      return TRUE;
    case IDOK:
    case IDCANCEL: finish(LOWORD(wp)); return TRUE;
    default: return FALSE;
  }
}

}  // namespace brevlin::ui
