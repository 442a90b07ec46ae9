// FeedbackDlg: a message to the service's team. It opens with the last
// author and subject (and the text of a send that failed); OK is enabled
// only while the subject and the message are not empty. Below the message
// it shows the lines the client adds: the Windows version while its box is
// ticked, and the signature.
#pragma once

#include <windows.h>

#include <string>

#include "client/client_reports.h"
#include "ui/win/dialog.h"

namespace brevlin::ui {

class FeedbackDlg : public Dialog {
 public:
  static constexpr int kAuthorLimit = 48;  // characters, the subject's too
  static constexpr int kBodyLimit = 1024;

  // `message` fills the edits and, once the dialog has ended (OK or
  // Cancel), holds what they held.
  explicit FeedbackDlg(FeedbackDraft& message) : message_(message) {}

  INT_PTR run(HWND owner);
  // Check box 1046 as it was left: attach the Windows version.
  bool attachSystem() const { return attachSystem_; }

 protected:
  bool onInit() override;
  INT_PTR onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void updateOk();
  void showEnding();
  void finish(INT_PTR code);

  FeedbackDraft& message_;
  std::u16string system_;
  std::u16string signature_;
  bool attachSystem_ = true;
};

}  // namespace brevlin::ui
