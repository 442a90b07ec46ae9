/*
 * Runs the modal accounts dialog over entries_, the dialog's own copy of the stored accounts,
 * whose names fill a one-column list view whose row numbers are positions in entries_. Selecting a
 * row copies that entry into the edits; Save and Delete change entries_ and set modified_; finish
 * ends with IDOK, kUse, kRegister or IDCANCEL. Every control's enabled state comes from
 * connectButtons(entries_, readControls(), modified_), which onMessage and finish ask again before
 * they act. filling_ brackets each run of programmatic control changes so the notifications they
 * raise do not call updateButtons on a half-filled form; one updateButtons call follows each run.
 */
#include "ui/dialogs/connect_dlg.h"

#include <commctrl.h>

#include "core/resources.h"
#include "resource_ids.h"
#include "ui/view_assets.h"
#include "ui/dialogs/controls.h"
#include "ui/ui_text.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

constexpr int kListMargin = 20;  // the column is the list's width less this, at 96 DPI

// Copies each char16_t unit into a wchar_t; Windows wchar_t is also 16 bits, so the text is
// unchanged.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

INT_PTR CConnectDlg::run(HWND owner) { return runModal(BRV_DLG_CONNECT, owner, resourceInstance()); }

bool CConnectDlg::onInit() {
  centre();
  // Any updateButtons reached from notifications during setup returns at once; the single call at
  // the end sees the finished form.
  filling_ = true;
  const HWND accounts = list();
  ListView_SetExtendedListViewStyle(accounts, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  RECT client{};
  GetClientRect(accounts, &client);
  std::wstring heading = text(411);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = heading.data();
  // The column fills the list less a DPI-scaled margin. For example, a 300-pixel client area with
  // the margin scaled to 30 gives 270. A list narrower than the margin gets 0 rather than a
  // negative width.
  column.cx = std::max<int>(0, client.right - scaled(hwnd(), kListMargin));
  ListView_InsertColumn(accounts, 0, &column);

  projects_ = splitList(loadString(res::kServiceHosts));
  // The first project is selected, or none (-1) when the list is empty.
  fillCombo(hwnd(), BRV_IDC_PROJECT, projects_, projects_.empty() ? -1 : 0);
  SendDlgItemMessageW(hwnd(), BRV_IDC_PASSWORD, EM_SETPASSWORDCHAR, L'*', 0);
  // Later edits touch only entries_ until writeList puts them into the store.
  entries_ = readAccounts(core_.store());
  fillList();
  filling_ = false;
  updateButtons();
  return true;
}

// Rebuilds every row, so that row i is entries_[i] again after a save or delete; showEntry and
// onListNotify use row numbers as indexes into entries_.
void CConnectDlg::fillList() {
  const HWND accounts = list();
  ListView_DeleteAllItems(accounts);
  for (size_t i = 0; i < entries_.size(); ++i) {
    std::wstring name = wide(entries_[i].name);
    LVITEMW row{};
    row.mask = LVIF_TEXT;
    row.iItem = static_cast<int>(i);
    // pszText points into name, which lives until the insert returns; the list view keeps its own
    // copy of the text.
    row.pszText = name.data();
    ListView_InsertItem(accounts, &row);
  }
}

// A snapshot of the form. The project is the selected combo text, or empty when nothing is
// selected.
ConnectControls CConnectDlg::readControls() const {
  ConnectControls c;
  c.name = controlText(hwnd(), BRV_IDC_ACCOUNT_NAME);
  c.login = controlText(hwnd(), BRV_IDC_LOGIN);
  c.password = controlText(hwnd(), BRV_IDC_PASSWORD);
  c.project = comboSelectedText(hwnd(), BRV_IDC_PROJECT);
  c.autoConnect = isChecked(hwnd(), BRV_IDC_AUTO);
  return c;
}

void CConnectDlg::updateButtons() {
  // Skipped while filling_ is set; the code that set it calls this once it is done.
  if (filling_) return;
  const ConnectButtons b = connectButtons(entries_, readControls(), modified_);
  enableControl(hwnd(), IDOK, b.ok);
  enableControl(hwnd(), BRV_IDC_SAVE, b.save);
  enableControl(hwnd(), BRV_IDC_DELETE, b.remove);
  enableControl(hwnd(), BRV_IDC_AUTO, b.autoBox);
  enableControl(hwnd(), BRV_IDC_USE, b.use);
  showControl(hwnd(), BRV_IDC_NO_PASSWORD_NOTE, b.storedPasswordNote);
}

void CConnectDlg::showEntry(int index) {
  // Ignores -1 and any row past the end.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  const StoredAccount& entry = entries_[static_cast<size_t>(index)];
  filling_ = true;
  setControlText(hwnd(), BRV_IDC_ACCOUNT_NAME, entry.name);
  setControlText(hwnd(), BRV_IDC_LOGIN, entry.login);
  // The password edit is emptied rather than filled from the entry.
  setControlText(hwnd(), BRV_IDC_PASSWORD, {});
  setChecked(hwnd(), BRV_IDC_AUTO, entry.autoConnect);
  // A project that is not in the list leaves no valid selection.
  SendDlgItemMessageW(hwnd(), BRV_IDC_PROJECT, CB_SETCURSEL,
                      static_cast<WPARAM>(projectPosition(projects_, entry.project)), 0);
  filling_ = false;
  updateButtons();
}

void CConnectDlg::save() {
  const ConnectControls controls = readControls();
  // Stores the form into entries_ and gets back its position. A position at or past the end is not
  // used below.
  const size_t at = saveEntry(entries_, controls);
  fillList();
  modified_ = true;
  filling_ = true;
  // The password typed for the save is cleared from its edit.
  setControlText(hwnd(), BRV_IDC_PASSWORD, {});
  // The stored form of the name (blanks around it dropped), so that it
  // still matches its entry.
  if (at < entries_.size()) setControlText(hwnd(), BRV_IDC_ACCOUNT_NAME, entries_[at].name);
  filling_ = false;
  updateButtons();
}

void CConnectDlg::remove() {
  // Nothing changes when deleteEntry finds nothing to delete for the typed name.
  if (!deleteEntry(entries_, controlText(hwnd(), BRV_IDC_ACCOUNT_NAME))) return;
  fillList();
  filling_ = true;
  for (int id : {BRV_IDC_ACCOUNT_NAME, BRV_IDC_LOGIN, BRV_IDC_PASSWORD}) setControlText(hwnd(), id, {});
  // The form goes back to its starting state: first project (or none), auto-connect unticked.
  SendDlgItemMessageW(hwnd(), BRV_IDC_PROJECT, CB_SETCURSEL, projects_.empty() ? static_cast<WPARAM>(-1) : 0, 0);
  setChecked(hwnd(), BRV_IDC_AUTO, false);
  filling_ = false;
  modified_ = true;
  SetFocus(item(BRV_IDC_ACCOUNT_NAME));
  updateButtons();
}

// The question is asked only when the core is created and filesLeaving reports files. Any answer
// but Yes returns false, and the store is not written.
bool CConnectDlg::writeList() {
  // Removing an account closes its uploads: ask when files still wait there.
  if (core_.created() && core_.filesLeaving(entries_) > 0 &&
      messageBox(hwnd(), 212, MB_ICONQUESTION | MB_YESNO) != IDYES)
    return false;
  writeAccounts(core_.store(), entries_);
  return true;
}

void CConnectDlg::finish(INT_PTR code) {
  switch (code) {
    case IDOK:
      // OK reaches this point only with modified_ set, so the list is always written here. A
      // refused write keeps the dialog open.
      if (!writeList()) return;
      selected_ = selectedAccount(entries_, readControls());
      break;
    case kUse:
      // The use flag is checked again because a list double-click calls finish(kUse) directly,
      // whatever the Use button's state.
      if (!connectButtons(entries_, readControls(), modified_).use) return;
      if (modified_ && !writeList()) return;
      // Chosen after the write, from the form as it stands.
      selected_ = selectedAccount(entries_, readControls());
      break;
    case kRegister:
      // Registering writes pending edits but selects no account.
      if (modified_ && !writeList()) return;
      break;
    default: break;
  }
  endModal(code);
}

INT_PTR CConnectDlg::onListNotify(const NMHDR& header) {
  switch (header.code) {
    case LVN_ITEMCHANGED: {
      // The list view's NMHDR is the first member of NMLISTVIEW, so the cast reads the full
      // notification.
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // Only a change from unselected to selected fills the form. Deselections and other state
      // changes pass by.
      if ((change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED) &&
          !(change.uOldState & LVIS_SELECTED))
        showEntry(change.iItem);
      return TRUE;
    }
    case NM_KILLFOCUS:
      // Clearing every row's selection (-1) when the list loses focus means that clicking the same
      // row again is a new selection and refills the form.
      ListView_SetItemState(list(), -1, 0, LVIS_SELECTED);
      return TRUE;
    case LVN_ITEMACTIVATE: {
      const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
      // Activation with no row under it has iItem -1 and does nothing.
      if (activate.iItem >= 0) {
        // The form is filled first, so that finish reads this entry's values.
        showEntry(activate.iItem);
        finish(kUse);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

INT_PTR CConnectDlg::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      const int code = HIWORD(wp);
      switch (id) {
        case BRV_IDC_ACCOUNT_NAME:
        case BRV_IDC_LOGIN:
        case BRV_IDC_PASSWORD:
          // Typing in any edit re-evaluates the buttons.
          if (code == EN_CHANGE) updateButtons();
          return TRUE;
        case BRV_IDC_PROJECT:
          if (code == CBN_SELCHANGE) updateButtons();
          return TRUE;
        case BRV_IDC_AUTO:
          if (code == BN_CLICKED) updateButtons();
          return TRUE;
        case BRV_IDC_SAVE:
          // The save flag is checked again here rather than relying on the button being disabled.
          if (code == BN_CLICKED && connectButtons(entries_, readControls(), modified_).save) save();
          return TRUE;
        case BRV_IDC_DELETE:
          if (code == BN_CLICKED && connectButtons(entries_, readControls(), modified_).remove) remove();
          return TRUE;
        case BRV_IDC_USE:
          if (code == BN_CLICKED) finish(kUse);
          return TRUE;
        case BRV_IDC_REGISTER:
          if (code == BN_CLICKED) finish(kRegister);
          return TRUE;
        case IDOK:
          // Without edits, OK does nothing; only Use, Register or Cancel end the dialog.
          if (modified_) finish(IDOK);
          return TRUE;
        // Cancel ends without writing, so edits to entries_ are dropped.
        case IDCANCEL: endModal(IDCANCEL); return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      // lp of WM_NOTIFY points at an NMHDR. Notifications from other controls return FALSE and get
      // default handling.
      const auto& header = *reinterpret_cast<const NMHDR*>(lp);
      if (header.idFrom != BRV_IDC_ACCOUNT_LIST) return FALSE;
      return onListNotify(header);
    }
    default: return FALSE;
  }
}

}  // namespace brevlin::ui
