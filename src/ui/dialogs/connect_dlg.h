// CConnectDlg: the accounts dialog. It edits its own copy of the stored
// account list; the configuration store changes only when the dialog
// writes the list (OK, or "use" and "register" after an edit). Before the
// list is written, accounts whose uploads still wait are asked about.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "client/client_core.h"
#include "service/account_list.h"
#include "ui/dialog_logic.h"
#include "ui/win/dialog.h"

namespace brevlin::ui {

class CConnectDlg : public Dialog {
 public:
  // End codes besides IDOK and IDCANCEL.
  static constexpr INT_PTR kUse = 6;       // use the selected account now
  static constexpr INT_PTR kRegister = 7;  // register a new account

  explicit CConnectDlg(ClientCore& core) : core_(core) {}

  INT_PTR run(HWND owner);
  // The account OK and "use" noted (its hash from the stored entry when
  // the password was left empty).
  const StoredAccount& selected() const { return selected_; }

 protected:
  bool onInit() override;
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  HWND list() const { return item(1025); }
  ConnectControls readControls() const;
  void updateButtons();
  void fillList();
  void showEntry(int index);
  void save();
  void remove();
  // Writes the list into the store; false when the user keeps accounts
  // whose uploads still wait (nothing written then).
  bool writeList();
  void finish(INT_PTR code);
  INT_PTR onListNotify(const NMHDR& header);

  ClientCore& core_;
  std::vector<StoredAccount> entries_;
  std::vector<std::u16string> projects_;
  StoredAccount selected_;
  bool modified_ = false;
  bool filling_ = false;  // the dialog fills its own controls: no button updates
};

}  // namespace brevlin::ui
