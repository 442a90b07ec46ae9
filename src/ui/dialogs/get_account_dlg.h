// GetAccountDlg: the e-mail address and project of a new account to
// register, with a link to the service's registration page.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/dialogs/hyperlink.h"
#include "ui/win/dialog.h"

namespace brevlin::ui {

class GetAccountDlg : public Dialog {
 public:
  // IDOK or IDCANCEL; email() and project() are read for both.
  INT_PTR run(HWND owner);
  const std::u16string& email() const { return email_; }
  const std::u16string& project() const { return project_; }

 protected:
  bool onInit() override;
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void finish(INT_PTR code);

  CHyperLinkEx link_;
  std::u16string email_;
  std::u16string project_;
};

}  // namespace brevlin::ui
