// The main window's decisions that need no window: where a popup goes above
// the taskbar, how small the window may get, what the taskbar button's
// progress shows, which clipboard texts are links worth a popup, the
// hand-over text of a second start, the toolbar's buttons and their places,
// and which commands this build offers. The window code asks; these answer,
// and the native tests check them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/transfer_row.h"

namespace brevlin::ui {

struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// ---- Popups --------------------------------------------------------------------

// The top-left corner of a popup of w x h above the taskbar on a screen of
// screenWidth x screenHeight; `taskbar` null when there is none: flush with
// the taskbar's inner edge, at its right end (or bottom, when it stands on
// the left or right edge).
PixelPoint popupOrigin(int32_t screenWidth, int32_t screenHeight, const PixelRect* taskbar, int32_t w,
                       int32_t h);

// What the screen looks like when a popup or the shutdown prompt would
// appear. Windows of the screen saver itself are left out of the two
// covering tests: while it runs they cover the screen by nature.
struct ScreenState {
  bool saverRunning = true;  // a failed query counts as running
  bool frontCoversScreen = false;
  bool screenSizedTopmost = false;  // a shown topmost window of the screen's size
  bool filterAllows = true;         // the filter library's "getstate" is 1, or no filter
};

// A popup may appear: no screen saver, nothing full-screen, the filter agrees.
bool notificationAllowed(const ScreenState& screen);
// The shutdown prompt may appear: as a popup, except that a running screen
// saver does not hold it back (a user away long enough for the saver is
// the case the prompt is for).
bool shutdownPromptAllowed(const ScreenState& screen);

// ---- Shutdown after transfers ----------------------------------------------------------

inline constexpr uint32_t kShutdownIdleMs = 10000;
// Milliseconds since the last keyboard or mouse input from the two tick
// counts, which wrap at 2^32 (every 49.7 days).
inline uint32_t idleMs(uint32_t now, uint32_t lastInput) { return now - lastInput; }
// The user has left the machine alone long enough for the prompt.
inline bool idleForShutdown(uint32_t now, uint32_t lastInput) {
  return idleMs(now, lastInput) > kShutdownIdleMs;
}

// ---- The main window's size ------------------------------------------------------

inline constexpr int32_t kMinFrameWidth = 400;   // at 96 DPI
inline constexpr int32_t kMinFrameHeight = 280;  // without a banner
inline constexpr int32_t kMinFrameBannerExtra = 150;
// The lowest height the window may be given: the banner's height + 150 when
// there is a banner, else 280 (at 96 DPI).
inline int32_t minimumFrameHeight(int32_t bannerHeight) {
  return bannerHeight > 0 ? bannerHeight + kMinFrameBannerExtra : kMinFrameHeight;
}

// ---- The taskbar button --------------------------------------------------------

// What the taskbar button shows of the transfers.
struct TaskbarProgress {
  enum State {
    kNone,           // nothing runs
    kIndeterminate,  // something runs, but no size is known yet
    kNormal,         // done of total
    kPaused,         // everything unfinished is paused
  };
  State state = kNone;
  uint64_t done = 0;
  uint64_t total = 0;
  bool operator==(const TaskbarProgress&) const = default;
};

// From the transfer rows' raw numbers: the bytes of the unfinished
// transfers of a known size, done against total. Finished downloads and
// finished uploads count no longer.
TaskbarProgress taskbarProgress(const std::vector<TransferRow>& rows);

// ---- The clipboard watcher -------------------------------------------------------

// Which clipboard texts get a popup: a link that passes the link test and
// differs from the last one seen. A service page link or a link whose
// extension is in the list (string 135) gets one at once; any other link
// only when a probe finds a file behind it.
class ClipboardLinkFilter {
 public:
  enum Verdict {
    kIgnore,  // not a link, or the one seen last
    kNotify,  // a link to a file: post the message
    kProbe,   // a link of unknown kind: ask the server what is behind it
  };
  ClipboardLinkFilter(std::u16string serviceHosts, std::u16string extensions)
      : hosts_(std::move(serviceHosts)), extensions_(std::move(extensions)) {}

  // `text` as read from the clipboard; `link` receives it trimmed.
  Verdict check(const std::u16string& text, std::u16string& link);
  const std::u16string& lastLink() const { return last_; }

 private:
  std::u16string hosts_;
  std::u16string extensions_;
  std::u16string last_;
};

// ---- The hand-over of a second start ----------------------------------------------

inline constexpr uintptr_t kHandOverDataId = 0xCCAA;

// The text of a WM_COPYDATA hand-over: `bytes` bytes of UTF-16 at `data`,
// up to the first zero (there need not be one). No data means the empty
// text. False when the record is not a text (an odd byte count).
bool handOverText(const void* data, size_t bytes, std::u16string& out);

// ---- The toolbar -----------------------------------------------------------------

struct ToolbarItem {
  int32_t command = 0;  // 0: a separator
  int32_t image = -1;   // row of the toolbar grid
};

// The main window's toolbar from left to right.
const std::vector<ToolbarItem>& mainToolbarItems();

// Sizes at 96 DPI: the bar's height, a button's width (one grid cell plus
// a margin), a separator's width.
inline constexpr int32_t kToolbarHeight = 40;
inline constexpr int32_t kToolbarCell = 32;
inline constexpr int32_t kToolbarButtonWidth = 36;
inline constexpr int32_t kToolbarSeparatorWidth = 12;
inline constexpr int32_t kToolbarLeftMargin = 6;

// The number of images in a four-column grid bitmap: the cell size is a
// quarter of the width; 0 for a bitmap that is no such grid.
int32_t toolbarImageCount(int32_t bitmapWidth, int32_t bitmapHeight);

// Where the items stand: one rectangle per item (empty for a hidden one), a
// separator between two hidden groups not doubled. `visible[i]` tells
// whether item i is shown; the sizes are in pixels at the window's DPI.
std::vector<PixelRect> toolbarLayout(const std::vector<ToolbarItem>& items, const std::vector<bool>& visible,
                                     int32_t height, int32_t buttonWidth, int32_t separatorWidth,
                                     int32_t leftMargin);

// The bitmap drawn for a display scaling: the 100 % one up to 125 %, the
// 150 % one up to 175 %, the 200 % one above.
int32_t bitmapForDpi(int32_t baseId, int32_t dpi);

// ---- Commands --------------------------------------------------------------------

// Commands whose dialogs or surfaces this build does not have yet: their
// buttons and menu items are shown disabled.
bool commandAvailable(int32_t command);

// The question before removing `count` selected transfers: string 138 for
// one, 139 for several.
inline uint32_t removalQuestion(size_t count) { return count == 1 ? 138 : 139; }

}  // namespace brevlin::ui
