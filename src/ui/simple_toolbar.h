// The main window's toolbar: image buttons and separators on a white bar,
// drawn from one bitmap grid (a row per image; columns normal, pressed,
// hot, disabled). The button under the mouse is drawn hot, a pressed one
// pressed; releasing the left button over the enabled button it was
// pressed on sends its command to the parent. Each button's tool tip is the
// string of its command.
#pragma once

#include <windows.h>

#include <vector>

#include "ui/frame_logic.h"
#include "ui/win/gdi.h"
#include "ui/win/window.h"

namespace brevlin::ui {

class SimpleToolbar : public Window {
 public:
  SimpleToolbar() : Window(Paint::kOffScreen) {}
  // A child of `parent` as wide as it, kToolbarHeight high at its DPI, its
  // images from bitmap `bitmapId` (and its scaled drawings).
  bool create(HWND parent, int controlId, const std::vector<ToolbarItem>& items, int bitmapId);

  void setEnabled(int command, bool enabled);
  void setVisible(int command, bool visible);
  bool isEnabled(int command) const;
  bool isVisible(int command) const;
  // The bar's height at the window's DPI.
  int height() const;
  // The parent moved to a monitor of another scaling: the bitmap, the
  // layout and the tool tips follow.
  void dpiChanged();

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void onPaint(HDC dc, const RECT& client) override;
  bool onSize(int width, int height) override;

 private:
  struct Button {
    ToolbarItem item;
    bool enabled = true;
    bool visible = true;
    PixelRect rect;
  };
  enum Column { kNormal = 0, kPressed = 1, kHot = 2, kDisabled = 3 };

  int find(int command) const;
  int hit(int x, int y) const;
  void layout();
  void updateTips();
  void setHot(int index);
  void redraw(int index);

  std::vector<Button> buttons_;
  int bitmapId_ = 0;
  int dpi_ = 96;
  Bitmap grid_;
  int cell_ = 0;  // the grid's cell size in its pixels
  HWND tips_ = nullptr;
  int hot_ = -1;
  int pressed_ = -1;
  bool tracking_ = false;
};

}  // namespace brevlin::ui
