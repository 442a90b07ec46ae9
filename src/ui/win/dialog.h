// The base of every dialog made from a resource template: the object is
// reachable from WM_INITDIALOG (its lParam, or for a property sheet's page
// the lParam of its PROPSHEETPAGE) to WM_NCDESTROY, and no exception leaves
// the dialog procedure.
#pragma once

#include <windows.h>
#include <prsht.h>

namespace brevlin::ui {

class Dialog {
 public:
  Dialog() = default;
  // A modeless dialog that still exists is destroyed without reaching the
  // handlers, as with Window.
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Null when the dialog cannot be created, when this object already has
  // one, or when onInit threw.
  HWND createModeless(int templateId, HWND owner = nullptr, HINSTANCE instance = nullptr);
  // The code given to endModal; -1 when the dialog cannot be created or
  // onInit threw.
  INT_PTR runModal(int templateId, HWND owner = nullptr, HINSTANCE instance = nullptr);
  // The description of a property sheet's page made from the template: the
  // sheet creates the page's window when the page is first shown, and this
  // object then gets its messages (the sheet's PSN_* notices among them).
  // The object outlives the sheet. An exception in onInit leaves the page
  // as the template made it.
  PROPSHEETPAGEW page(int templateId, HINSTANCE instance = nullptr);

  HWND hwnd() const { return hwnd_; }
  HWND item(int id) const { return GetDlgItem(hwnd_, id); }

 protected:
  // WM_INITDIALOG; hwnd() is set. True: the system gives the focus to the
  // first control.
  virtual bool onInit() { return true; }
  // The other messages, as a dialog procedure answers them: FALSE for the
  // default handling, the brush for WM_CTLCOLOR*, otherwise TRUE with
  // setResult() for a message that returns a value.
  virtual INT_PTR onMessage(UINT, WPARAM, LPARAM) { return FALSE; }
  // A handler threw; the exception is dropped here. The message gets the
  // default handling; an exception in onInit ends the dialog (-1).
  virtual void onException(UINT) noexcept {}

  void setResult(LRESULT value) { SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, value); }
  // centreOnOwner(hwnd()).
  void centre();
  void endModal(INT_PTR code) { EndDialog(hwnd_, code); }

 private:
  enum class Kind { kModeless, kModal, kPage };
  static INT_PTR CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static INT_PTR CALLBACK pageProcedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  HWND hwnd_ = nullptr;
  Kind kind_ = Kind::kModeless;
};

// Centres `window` on its owner (on the work area when it has none or the
// owner is hidden or minimised), kept inside the work area of the owner's
// monitor: what every dialog and the property sheets do when they open.
void centreOnOwner(HWND window);

}  // namespace brevlin::ui
