// Reading and filling a dialog's standard controls in the client's own text
// type: edits, check boxes, drop-down lists and combo boxes with an edit.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace brevlin::ui {

std::u16string controlText(HWND dialog, int id);
void setControlText(HWND dialog, int id, const std::u16string& text);

bool isChecked(HWND dialog, int id);
void setChecked(HWND dialog, int id, bool checked);

void enableControl(HWND dialog, int id, bool enabled);
void showControl(HWND dialog, int id, bool shown);

// A combo box's entries replaced by `items`; `selected` -1 for none.
void fillCombo(HWND dialog, int id, const std::vector<std::u16string>& items, int selected);
// The entry at `position` selected (-1 none), the entries kept.
void selectInCombo(HWND dialog, int id, int position);
// Every entry of a combo box's list, in order.
std::vector<std::u16string> comboEntries(HWND dialog, int id);
// The selected entry's position (-1 none) and text ("" none).
int comboSelection(HWND dialog, int id);
std::u16string comboSelectedText(HWND dialog, int id);

}  // namespace brevlin::ui
