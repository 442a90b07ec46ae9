// What the views ask of the main window that holds them: the things only
// the window can do (its message boxes, its dialogs, its own commands).
#pragma once

#include <windows.h>

namespace brevlin::ui {

class ViewsCallback {
 public:
  // Removing `count` selected transfers: the window asks with string 138
  // (one) or 139 (several), caption 128, question icon, Yes and No. True
  // for Yes. Asked only when "stopconfirm" is on, once per removal.
  virtual bool confirmRemoval(int count) = 0;
  // A message of string `textId`, caption 128, with `iconFlags`
  // (MB_ICONERROR and the like), owned by the main window.
  virtual void showMessage(unsigned textId, UINT iconFlags) = 0;
  // A command that belongs to the window (508 download dialog, 32788 upload
  // to a chosen account, 32790 upload a file, 509 lite mode, 32796 premium
  // code for the selected download): the views send it here from their
  // menus, double-clicks and keys. The window reads what it needs from the
  // view (UploadingView::selectedKeys()).
  virtual void windowCommand(int command) = 0;
  // A toolbar command the selection enables or disables (505 resume, 506
  // pause, 507 remove): sent after every change of the selection or rows.
  virtual void toolbarState(int command, bool enabled) = 0;

 protected:
  ~ViewsCallback() = default;
};

}  // namespace brevlin::ui
