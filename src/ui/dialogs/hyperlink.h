// CHyperLinkEx: a link in a dialog. It takes the place, the styles and the
// control number of a static placeholder of the template, shows its label
// underlined in the link colour with the hand pointer, takes the focus by
// Tab, and opens its address in the user's browser on a click, Space,
// Enter or BM_CLICK.
#pragma once

#include <windows.h>

#include <string>

#include "ui/win/gdi.h"
#include "ui/win/window.h"

namespace brevlin::ui {

class CHyperLinkEx : public Window {
 public:
  CHyperLinkEx() : Window(Paint::kOffScreen) {}
  ~CHyperLinkEx() override { destroy(); }

  // Replaces the placeholder `id` of `dialog` (which is destroyed). False
  // when there is no such placeholder or the link cannot be made.
  bool replace(HWND dialog, int id, std::u16string label, std::u16string address);

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void onPaint(HDC dc, const RECT& client) override;

 private:
  void open();

  std::u16string label_;
  std::u16string address_;
  Font font_;  // the dialog's font, underlined
};

}  // namespace brevlin::ui
