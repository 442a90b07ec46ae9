/*
 * Runs the modal feedback dialog over a FeedbackDraft held by reference. onInit limits and fills
 * the three edits, builds the ending shown under the message from the Windows version and the
 * signature, and sets OK's state. Each edit change re-checks OK, and the check box rebuilds the
 * ending. finish copies the edits and the check box back for both OK and Cancel, then refuses an
 * OK with an empty subject or body.
 */
#include "ui/dialogs/feedback_dlg.h"

#include "platform/sysinfo.h"
#include "resource_ids.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/controls.h"
#include "ui/view_assets.h"

namespace brevlin::ui {

INT_PTR FeedbackDlg::run(HWND owner) { return runModal(BRV_DLG_FEEDBACK, owner, resourceInstance()); }

bool FeedbackDlg::onInit() {
  centre();
  SendDlgItemMessageW(hwnd(), BRV_IDC_FEEDBACK_AUTHOR, EM_SETLIMITTEXT, kAuthorLimit, 0);
  // The subject shares the author's limit.
  SendDlgItemMessageW(hwnd(), BRV_IDC_FEEDBACK_SUBJECT, EM_SETLIMITTEXT, kAuthorLimit, 0);
  SendDlgItemMessageW(hwnd(), BRV_IDC_FEEDBACK_BODY, EM_SETLIMITTEXT, kBodyLimit, 0);
  // A text longer than its edit's limit is cut as if typed (setting a text
  // ignores the limit).
  setControlText(hwnd(), BRV_IDC_FEEDBACK_AUTHOR, message_.author.substr(0, kAuthorLimit));
  setControlText(hwnd(), BRV_IDC_FEEDBACK_SUBJECT, message_.subject.substr(0, kAuthorLimit));
  setControlText(hwnd(), BRV_IDC_FEEDBACK_BODY, message_.body.substr(0, kBodyLimit));
  // The signature is fixed text followed by the client's version.
  signature_ = u"Brevlin: " + versionText();
  system_ = platform::windowsVersionText();
  // The box starts ticked, so the ending first includes the Windows version.
  setChecked(hwnd(), BRV_IDC_FEEDBACK_SYSTEM, true);
  showEnding();
  updateOk();
  return true;
}

void FeedbackDlg::updateOk() {
  enableControl(hwnd(), IDOK,
                !controlText(hwnd(), BRV_IDC_FEEDBACK_SUBJECT).empty() &&
                    !controlText(hwnd(), BRV_IDC_FEEDBACK_BODY).empty());
}

void FeedbackDlg::showEnding() {
  const bool system = isChecked(hwnd(), BRV_IDC_FEEDBACK_SYSTEM);
  // Ticked, the ending is the Windows version, a CRLF, then the signature; unticked, it is the
  // signature alone.
  setControlText(hwnd(), BRV_IDC_FEEDBACK_ENDING, system ? system_ + u"\r\n" + signature_ : signature_);
}

void FeedbackDlg::finish(INT_PTR code) {
  // The edits are copied back before the check below, so a refused OK still updates message_.
  message_.author = controlText(hwnd(), BRV_IDC_FEEDBACK_AUTHOR);
  message_.subject = controlText(hwnd(), BRV_IDC_FEEDBACK_SUBJECT);
  message_.body = controlText(hwnd(), BRV_IDC_FEEDBACK_BODY);
  attachSystem_ = isChecked(hwnd(), BRV_IDC_FEEDBACK_SYSTEM);
  // Enter in a one-line edit can still ask for OK while it is disabled.
  if (code == IDOK && (message_.subject.empty() || message_.body.empty())) return;
  endModal(code);
}

INT_PTR FeedbackDlg::onMessage(UINT msg, WPARAM wp, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wp)) {
    case BRV_IDC_FEEDBACK_AUTHOR:
    case BRV_IDC_FEEDBACK_SUBJECT:
    case BRV_IDC_FEEDBACK_BODY:
      // Author changes also re-check OK, though only the subject and body decide it.
      if (HIWORD(wp) == EN_CHANGE) updateOk();
      return TRUE;
    case BRV_IDC_FEEDBACK_SYSTEM:
      if (HIWORD(wp) == BN_CLICKED) showEnding();
      return TRUE;
    case IDOK:
    case IDCANCEL: finish(LOWORD(wp)); return TRUE;
    default: return FALSE;
  }
}

}  // namespace brevlin::ui
