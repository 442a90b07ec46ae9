/*
 * Thin wrappers over dialog-item messages that move text between std::u16string and the wide
 * strings Win32 takes, so dialogs can work in u16string alone. Most wrappers fetch the control
 * with GetDlgItem and do nothing, or return empty, when there is no such control. Reading a combo
 * box goes through comboEntries, which comboSelectedText reuses to look up the selected position.
 */
#include "ui/dialogs/controls.h"

#include <commctrl.h>

#include "ui/ui_text.h"

namespace brevlin::ui {

namespace {

std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
// Copies exactly n units; the buffer need not end at n.
std::u16string narrowed(const wchar_t* s, size_t n) { return std::u16string(s, s + n); }

}  // namespace

std::u16string controlText(HWND dialog, int id) {
  const HWND control = GetDlgItem(dialog, id);
  // A missing control reads as empty text.
  return control ? windowText(control) : std::u16string();
}

void setControlText(HWND dialog, int id, const std::u16string& text) {
  SetDlgItemTextW(dialog, id, wide(text).c_str());
}

bool isChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void setChecked(HWND dialog, int id, bool checked) {
  CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void enableControl(HWND dialog, int id, bool enabled) {
  if (const HWND control = GetDlgItem(dialog, id)) {
    // The focus never stays on a control that is switched off: the dialog
    // would no longer take the keyboard.
    if (!enabled && GetFocus() == control) SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
    EnableWindow(control, enabled ? TRUE : FALSE);
  }
}

void showControl(HWND dialog, int id, bool shown) {
  // SW_SHOWNA shows the control without activating it.
  if (const HWND control = GetDlgItem(dialog, id)) ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

void fillCombo(HWND dialog, int id, const std::vector<std::u16string>& items, int selected) {
  const HWND combo = GetDlgItem(dialog, id);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::u16string& item : items)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(item).c_str()));
  selectInCombo(dialog, id, selected);
}

void selectInCombo(HWND dialog, int id, int position) {
  // -1 becomes the largest WPARAM, which the combo box takes as "no selection".
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

std::vector<std::u16string> comboEntries(HWND dialog, int id) {
  std::vector<std::u16string> out;
  const HWND combo = GetDlgItem(dialog, id);
  if (!combo) return out;
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // An entry whose length cannot be read is left out of the result.
    if (length == CB_ERR) continue;
    // One extra unit for the terminating null that CB_GETLBTEXT writes.
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got =
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
    // got counts the characters copied, without the null. CB_ERR (negative) becomes an empty
    // entry.
    out.push_back(narrowed(buffer.data(), static_cast<size_t>(got > 0 ? got : 0)));
  }
  return out;
}

int comboSelection(HWND dialog, int id) {
  const LRESULT at = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  return at == CB_ERR ? -1 : static_cast<int>(at);
}

std::u16string comboSelectedText(HWND dialog, int id) {
  const int at = comboSelection(dialog, id);
  if (at < 0) return {};
  const std::vector<std::u16string> entries = comboEntries(dialog, id);
  // A selection past the read entries yields empty text.
  return static_cast<size_t>(at) < entries.size() ? entries[static_cast<size_t>(at)] : std::u16string();
}

}  // namespace brevlin::ui
