// Two panes side by side (a vertical bar) or one above the other (a
// horizontal bar), divided by a bar the mouse drags. The bar's place is
// kept from the first pane's edge, or from the second's when that pane is
// the one of a fixed size (the banner at the bottom); a pane can be hidden,
// and the other then fills the splitter.
#pragma once

#include <windows.h>

#include "ui/win/window.h"

namespace brevlin::ui {

class Splitter : public Window {
 public:
  enum class Bar { kVertical, kHorizontal };
  enum class Anchor { kFirst, kSecond };

  bool create(HWND parent, Bar bar, Anchor anchor = Anchor::kFirst);
  // The panes are children of the splitter (create them with hwnd() as
  // their parent) or splitters themselves.
  void setPanes(HWND first, HWND second);
  // The anchored pane's size in pixels, and its share of the whole before
  // the splitter has a size.
  void setPosition(int pixels);
  void setProportion(int percent);
  int position() const { return position_; }
  // Which panes are shown: both, only the first or only the second.
  void showPanes(bool first, bool second);
  bool firstShown() const { return showFirst_; }
  bool secondShown() const { return showSecond_; }
  // The smallest pane while dragging, in pixels at 96 DPI.
  void setMinimumPane(int pixels96) { minimum96_ = pixels96; }
  // A new DPI: the position scales with it.
  void rescale(int fromDpi, int toDpi);
  void layout();

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  bool onSize(int width, int height) override;

 private:
  int extent() const;  // the splitter's size along the bar's axis
  int barWidth() const;
  int clamp(int position) const;
  bool onBar(int x, int y) const;
  int firstSize() const;  // the first pane's size for the current position

  Bar bar_ = Bar::kVertical;
  Anchor anchor_ = Anchor::kFirst;
  HWND first_ = nullptr;
  HWND second_ = nullptr;
  int position_ = -1;  // -1: from the proportion once sized
  int proportion_ = 50;
  int minimum96_ = 60;
  bool showFirst_ = true;
  bool showSecond_ = true;
  bool dragging_ = false;
  int dragOffset_ = 0;
};

}  // namespace brevlin::ui
