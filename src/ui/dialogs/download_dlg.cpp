/*
 * Runs three modal dialogs. DownloadFileDlg fills its controls from a DownloadRequest and, on OK
 * or Cancel, writes the links, account, premium code and history, and the chosen folder with its
 * history back into it. SetPremiumDlg edits one code and its history through references, written
 * back on both endings. SetDestinationDlg picks one account key or ends with kNewAccount. The
 * helpers comboCode and positionOf are shared: comboCode reads a code from an editable combo, and
 * positionOf turns a value into a combo position.
 */
#include "ui/dialogs/download_dlg.h"

#include <algorithm>

#include "core/resources.h"
#include "core/routines.h"
#include "core/startup.h"
#include "core/text.h"
#include "resource_ids.h"
#include "ui/view_assets.h"
#include "ui/dialog_logic.h"
#include "ui/dialogs/controls.h"
#include "ui/dialogs/folder_browser.h"

namespace brevlin::ui {

namespace {

// Resource string numbers for the premium link's label and address; the download and premium
// dialogs share them.
constexpr unsigned kPremiumLinkLabel = 120;
constexpr unsigned kPremiumLinkAddress = 119;

// The code in a combo box with an edit: the edit's text, or the entry being
// picked (CBN_SELCHANGE comes before the edit shows it).
std::u16string comboCode(HWND dialog, int id, bool picking) {
  // While picking, the selected entry wins if it has text; otherwise the edit's text is used. Both
  // are trimmed.
  if (picking) {
    const std::u16string picked = comboSelectedText(dialog, id);
    if (!picked.empty()) return trim(picked);
  }
  return trim(controlText(dialog, id));
}

int positionOf(const std::vector<std::u16string>& items, const std::u16string& item) {
  const auto at = std::find(items.begin(), items.end(), item);
  // -1 when absent, which fillCombo takes as "select nothing".
  return at == items.end() ? -1 : static_cast<int>(at - items.begin());
}

}  // namespace

// ---- DownloadFileDlg --------------------------------------------------------------------------------

INT_PTR DownloadFileDlg::run(HWND owner) { return runModal(BRV_DLG_DOWNLOAD, owner, resourceInstance()); }

bool DownloadFileDlg::onInit() {
  centre();
  link_.replace(hwnd(), BRV_IDC_DL_PREMIUM_LINK, loadString(kPremiumLinkLabel), loadString(kPremiumLinkAddress));
  std::u16string links = request_.links;
  // Prefilled links win. The clipboard is read only when there are none, and its trimmed text is
  // kept only if it passes the link test.
  if (links.empty()) {
    std::u16string clip;
    if (clipboardText(hwnd(), clip) && passesLinkTest(trim(clip))) links = trim(clip);
  }
  // Line breaks as the edit shows them.
  std::u16string shown;
  for (size_t i = 0; i < links.size(); ++i) {
    // A lone "\n" gains a "\r" before it, and an existing "\r\n" stays as it is. For example,
    // "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (links[i] == u'\n' && (i == 0 || links[i - 1] != u'\r')) shown += u'\r';
    shown += links[i];
  }
  setControlText(hwnd(), BRV_IDC_LINKS_TEXT, shown);

  // The given account is preselected at its position, or none is selected when it is not in the
  // list.
  fillCombo(hwnd(), BRV_IDC_DL_ACCOUNT, request_.accounts, positionOf(request_.accounts, request_.account));
  enableControl(hwnd(), BRV_IDC_DL_ACCOUNT, !request_.accounts.empty());

  folders_.clear();
  // The current destination comes first and each history folder follows once, so position 0 is the
  // current folder. For example, destination "D:\x\" with history {"C:\a\", "D:\x\"} shows
  // {"D:\x\", "C:\a\"}.
  if (!request_.destination.empty()) folders_.push_back(request_.destination);
  for (const std::u16string& folder : request_.destinations)
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
  fillCombo(hwnd(), BRV_IDC_DESTINATION, folders_, folders_.empty() ? -1 : 0);

  // The history is listed with nothing selected; the current code is then put into the edit part
  // only.
  fillCombo(hwnd(), BRV_IDC_PREMIUM_CODE, request_.premiumCodes, -1);
  setControlText(hwnd(), BRV_IDC_PREMIUM_CODE, request_.premium);
  updateButtons();
  SetFocus(item(BRV_IDC_LINKS_TEXT));
  SendDlgItemMessageW(hwnd(), BRV_IDC_LINKS_TEXT, EM_SETSEL, 0, -1);
  // Returns false, unlike the other dialogs' true, alongside the focus set by hand on the links
  // edit with all its text selected.
  return false;
}

void DownloadFileDlg::updateButtons() {
  enableControl(hwnd(), IDOK, downloadOkEnabled(controlText(hwnd(), BRV_IDC_LINKS_TEXT)));
  // Forget is available only while the edit holds a non-blank code.
  enableControl(hwnd(), BRV_IDC_FORGET_CODE, !comboCode(hwnd(), BRV_IDC_PREMIUM_CODE, false).empty());
}

void DownloadFileDlg::browse() {
  const int at = comboSelection(hwnd(), BRV_IDC_DESTINATION);
  // The browser starts at the selected folder, or at the request's destination when nothing is
  // selected.
  const std::u16string current =
      at >= 0 && static_cast<size_t>(at) < folders_.size() ? folders_[static_cast<size_t>(at)] : request_.destination;
  std::u16string chosen;
  if (!browseForFolder(hwnd(), current, chosen)) return;
  // The chosen folder goes to the top of folders_, and the refilled list selects it at position 0.
  putOnTop(folders_, chosen);
  fillCombo(hwnd(), BRV_IDC_DESTINATION, folders_, 0);
}

void DownloadFileDlg::forgetCode() {
  const std::u16string code = comboCode(hwnd(), BRV_IDC_PREMIUM_CODE, false);
  const HWND combo = item(BRV_IDC_PREMIUM_CODE);
  const std::wstring wide(code.begin(), code.end());
  // Starting index -1 searches the whole list; the match ignores case, and only the first match is
  // deleted. The edit is cleared even when nothing matched.
  const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
  if (at != CB_ERR) SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
  setControlText(hwnd(), BRV_IDC_PREMIUM_CODE, {});
  SetFocus(combo);
  updateButtons();
}

void DownloadFileDlg::finish(INT_PTR code) {
  // OK with links that fail the check keeps the dialog open; Cancel always continues.
  if (code == IDOK && !downloadOkEnabled(controlText(hwnd(), BRV_IDC_LINKS_TEXT))) return;
  // Everything below is written back for Cancel too, not only OK.
  request_.links = controlText(hwnd(), BRV_IDC_LINKS_TEXT);
  request_.account = comboSelectedText(hwnd(), BRV_IDC_DL_ACCOUNT);
  request_.premium = comboCode(hwnd(), BRV_IDC_PREMIUM_CODE, false);
  // The history is rebuilt from the combo's entries; premiumHistoryAfter is told whether this is
  // OK.
  request_.premiumCodes = premiumHistoryAfter(comboEntries(hwnd(), BRV_IDC_PREMIUM_CODE), request_.premium, code == IDOK);
  const int at = comboSelection(hwnd(), BRV_IDC_DESTINATION);
  // Without a valid selection, the destination keeps its incoming value.
  if (at >= 0 && static_cast<size_t>(at) < folders_.size()) request_.destination = folders_[static_cast<size_t>(at)];
  request_.destinations.clear();
  for (const std::u16string& folder : folders_)
    if (folder != request_.destination) request_.destinations.push_back(folder);
  endModal(code);
}

INT_PTR DownloadFileDlg::onMessage(UINT msg, WPARAM wp, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  const int code = HIWORD(wp);
  switch (LOWORD(wp)) {
    case BRV_IDC_LINKS_TEXT:
      if (code == EN_CHANGE) updateButtons();
      return TRUE;
    case BRV_IDC_PREMIUM_CODE:
      if (code == CBN_EDITCHANGE || code == CBN_SELCHANGE || code == CBN_SELENDOK) {
        // For selection notifications, a picked entry counts even before the edit shows it; for
        // typing, only the edit's text counts.
        const bool picked = code != CBN_EDITCHANGE && !comboCode(hwnd(), BRV_IDC_PREMIUM_CODE, true).empty();
        enableControl(hwnd(), BRV_IDC_FORGET_CODE,
                      picked || !comboCode(hwnd(), BRV_IDC_PREMIUM_CODE, false).empty());
      }
      return TRUE;
    case BRV_IDC_FORGET_CODE:
      if (code == BN_CLICKED) forgetCode();
      return TRUE;
    case BRV_IDC_BROWSE_DESTINATION:
      if (code == BN_CLICKED) browse();
      return TRUE;
    case IDOK:
    case IDCANCEL: finish(LOWORD(wp)); return TRUE;
    default: return FALSE;
  }
}

// ---- SetPremiumDlg ------------------------------------------------------------------------------------

INT_PTR SetPremiumDlg::run(HWND owner) { return runModal(BRV_DLG_PREMIUM, owner, resourceInstance()); }

// The edit's text, trimmed; an all-blank code reads as empty.
std::u16string SetPremiumDlg::typedCode() const { return trim(controlText(hwnd(), BRV_IDC_PREMIUM_EDIT)); }

bool SetPremiumDlg::onInit() {
  centre();
  link_.replace(hwnd(), BRV_IDC_PREMIUM_LINK, loadString(kPremiumLinkLabel), loadString(kPremiumLinkAddress));
  fillCombo(hwnd(), BRV_IDC_PREMIUM_EDIT, history_, -1);
  setControlText(hwnd(), BRV_IDC_PREMIUM_EDIT, code_);
  // OK starts enabled only when the incoming code is not blank.
  enableControl(hwnd(), IDOK, !typedCode().empty());
  return true;
}

INT_PTR SetPremiumDlg::onMessage(UINT msg, WPARAM wp, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  const int code = HIWORD(wp);
  switch (LOWORD(wp)) {
    case BRV_IDC_PREMIUM_EDIT:
      if (code == CBN_EDITCHANGE || code == CBN_SELCHANGE || code == CBN_SELENDOK)
        enableControl(hwnd(), IDOK, !comboCode(hwnd(), BRV_IDC_PREMIUM_EDIT, code != CBN_EDITCHANGE).empty());
      return TRUE;
    case IDOK:
    case IDCANCEL: {
      const bool ok = LOWORD(wp) == IDOK;
      const std::u16string typed = typedCode();
      // OK with a blank code is ignored and the dialog stays open.
      if (ok && typed.empty()) return TRUE;
      // code_ and history_ are written for Cancel as well.
      code_ = typed;
      history_ = premiumHistoryAfter(comboEntries(hwnd(), BRV_IDC_PREMIUM_EDIT), typed, ok);
      endModal(LOWORD(wp));
      return TRUE;
    }
    default: return FALSE;
  }
}

// ---- SetDestinationDlg --------------------------------------------------------------------------------

INT_PTR SetDestinationDlg::run(HWND owner) { return runModal(BRV_DLG_DESTINATION, owner, resourceInstance()); }

bool SetDestinationDlg::onInit() {
  centre();
  fillCombo(hwnd(), BRV_IDC_DEST_ACCOUNTS, accounts_, accounts_.empty() ? -1 : 0);
  // The chooser is disabled when there is no account to pick.
  enableControl(hwnd(), BRV_IDC_DEST_ACCOUNTS, !accounts_.empty());
  return true;
}

INT_PTR SetDestinationDlg::onMessage(UINT msg, WPARAM wp, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wp)) {
    case BRV_IDC_DEST_NEW_ACCOUNT:
      // Ends without setting chosen_.
      if (HIWORD(wp) == BN_CLICKED) endModal(kNewAccount);
      return TRUE;
    case IDOK:
    case IDCANCEL: {
      const int at = comboSelection(hwnd(), BRV_IDC_DEST_ACCOUNTS);
      // chosen_ is set on Cancel too; it is empty when nothing is selected.
      chosen_ = at >= 0 && static_cast<size_t>(at) < accounts_.size() ? accounts_[static_cast<size_t>(at)] : std::u16string();
      endModal(LOWORD(wp));
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace brevlin::ui
