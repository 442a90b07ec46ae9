// The dialogs around downloads: DownloadFileDlg (links, account, folder,
// premium code), SetPremiumDlg (a premium code for one download) and
// SetDestinationDlg (the account to upload to).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/dialogs/hyperlink.h"
#include "ui/win/dialog.h"

namespace brevlin::ui {

// What the download dialog shows and hands back.
struct DownloadRequest {
  std::u16string links;                      // in: prefilled (else a link on the clipboard); out: the text
  std::vector<std::u16string> accounts;      // the connected accounts' keys
  std::u16string account;                    // in: the links view's account; out: the chosen one
  std::u16string premium;                    // out: the code typed or picked
  std::vector<std::u16string> premiumCodes;  // the history, in and out
  std::u16string destination;                // in: "destdir"; out: the chosen folder
  std::vector<std::u16string> destinations;  // the history without the chosen folder, in and out
};

class DownloadFileDlg : public Dialog {
 public:
  explicit DownloadFileDlg(DownloadRequest& request) : request_(request) {}
  INT_PTR run(HWND owner);

 protected:
  bool onInit() override;
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void browse();
  void forgetCode();
  void updateButtons();
  void finish(INT_PTR code);

  DownloadRequest& request_;
  std::vector<std::u16string> folders_;  // the destination list as shown
  CHyperLinkEx link_;
};

class SetPremiumDlg : public Dialog {
 public:
  SetPremiumDlg(std::u16string& code, std::vector<std::u16string>& history) : code_(code), history_(history) {}
  // IDOK or IDCANCEL; the history is handed back for both, with a new code
  // appended on OK.
  INT_PTR run(HWND owner);

 protected:
  bool onInit() override;
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  std::u16string typedCode() const;
  std::u16string& code_;
  std::vector<std::u16string>& history_;
  CHyperLinkEx link_;
};

class SetDestinationDlg : public Dialog {
 public:
  static constexpr INT_PTR kNewAccount = 6;  // the accounts dialog, then the chooser again
  explicit SetDestinationDlg(std::vector<std::u16string> accounts) : accounts_(std::move(accounts)) {}
  INT_PTR run(HWND owner);
  // The key at the selected position; "" when nothing is selected.
  const std::u16string& chosen() const { return chosen_; }

 protected:
  bool onInit() override;
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  std::vector<std::u16string> accounts_;
  std::u16string chosen_;
};

}  // namespace brevlin::ui
