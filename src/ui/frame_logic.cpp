/*
 * Window-free helpers for the main frame: whether the screen's state allows popups and prompts,
 * where a popup goes next to the taskbar, the combined progress shown on the taskbar button,
 * screening of clipboard text for links, reading UTF-16 clipboard data, the toolbar's items and
 * button positions, and bitmap choice by DPI. Only ClipboardLinkFilter keeps state between calls:
 * the last link it saw. The other functions depend on their arguments alone.
 */
#include "ui/frame_logic.h"

#include <algorithm>

#include "core/startup.h"
#include "core/text.h"
#include "resource_ids.h"

namespace brevlin::ui {

bool notificationAllowed(const ScreenState& screen) {
  // Stricter than shutdownPromptAllowed: a running screen saver also blocks notifications.
  return !screen.saverRunning && shutdownPromptAllowed(screen);
}

bool shutdownPromptAllowed(const ScreenState& screen) {
  return !screen.frontCoversScreen && !screen.screenSizedTopmost && screen.filterAllows;
}

PixelPoint popupOrigin(int32_t screenWidth, int32_t screenHeight, const PixelRect* taskbar, int32_t w,
                       int32_t h) {
  // With no taskbar, the popup sits in the screen's bottom-right corner.
  if (!taskbar) return {screenWidth - w, screenHeight - h};
  const PixelRect& t = *taskbar;
  if (t.top > 0) return {t.right - w, t.top - h};                        // at the bottom
  if (t.bottom < screenHeight) return {t.right - w, t.bottom};           // at the top
  // A taskbar touching the right edge puts the popup to its left; otherwise it goes to the right
  // of the taskbar. E.g. a 1920-wide screen, a taskbar spanning x 1860 to 1920 and a 300-wide
  // popup give x 1560.
  return {t.right >= screenWidth ? t.left - w : t.right, t.bottom - h};  // left or right edge
}

TaskbarProgress taskbarProgress(const std::vector<TransferRow>& rows) {
  TaskbarProgress running;
  TaskbarProgress paused;
  bool anyRunning = false;
  bool anyPaused = false;
  for (const TransferRow& r : rows) {
    // Finished rows do not count; paused or stopped rows sum separately.
    if (r.finished || r.rowKind == kRowFinished) continue;
    const bool isPaused = r.paused || r.rowKind == kRowStopped;
    TaskbarProgress& sum = isPaused ? paused : running;
    (isPaused ? anyPaused : anyRunning) = true;
    // A row of unknown size (0) still sets the flag but adds no bytes; done is capped at size,
    // e.g. 150 done of 100 counts 100.
    if (r.size == 0) continue;
    sum.total += r.size;
    sum.done += std::min(r.doneBytes, r.size);
  }
  // Running rows win over paused ones; running rows whose sizes are all unknown show an
  // indeterminate bar.
  if (anyRunning) {
    running.state = running.total > 0 ? TaskbarProgress::kNormal : TaskbarProgress::kIndeterminate;
    return running;
  }
  if (anyPaused) {
    paused.state = TaskbarProgress::kPaused;
    return paused;
  }
  return {};
}

ClipboardLinkFilter::Verdict ClipboardLinkFilter::check(const std::u16string& text, std::u16string& link) {
  link = trim(text);
  // The same link twice in a row is ignored; last_ changes only for text that passes the link
  // test.
  if (!passesLinkTest(link) || link == last_) return kIgnore;
  last_ = link;
  if (isServicePageLink(link, hosts_)) return kNotify;
  // The text after the last dot is compared, without regard to case, with each entry of the
  // extension list.
  const size_t dot = link.rfind(u'.');
  if (dot != std::u16string::npos) {
    const std::u16string extension = asciiLower(std::u16string_view(link).substr(dot + 1));
    for (const std::u16string& entry : splitList(extensions_))
      if (asciiLower(entry) == extension) return kNotify;
  }
  return kProbe;
}

bool handOverText(const void* data, size_t bytes, std::u16string& out) {
  out.clear();
  if (!data || bytes == 0) return true;
  // UTF-16 data must have an even byte count; the text ends at the first NUL or the buffer's end,
  // e.g. 10 bytes with a NUL as the third unit give 2 characters.
  if (bytes % 2 != 0) return false;
  const char16_t* units = static_cast<const char16_t*>(data);
  const size_t count = bytes / 2;
  size_t n = 0;
  while (n < count && units[n] != 0) ++n;
  out.assign(units, n);
  return true;
}

const std::vector<ToolbarItem>& mainToolbarItems() {
  // Entries with command 0 and image -1 are separators.
  static const std::vector<ToolbarItem> items = {
      {BRV_CMD_MENU, BRV_TBI_MENU},
      {BRV_CMD_ACCOUNTS, BRV_TBI_ACCOUNTS},
      {0, -1},
      {BRV_CMD_UPLOAD_SELECTION, BRV_TBI_UPLOAD},
      {BRV_CMD_DOWNLOAD, BRV_TBI_DOWNLOAD},
      {0, -1},
      {BRV_CMD_RESUME, BRV_TBI_RESUME},
      {BRV_CMD_PAUSE, BRV_TBI_PAUSE},
      {BRV_CMD_REMOVE_BUTTON, BRV_TBI_REMOVE},
      {0, -1},
      {BRV_CMD_SETTINGS, BRV_TBI_SETTINGS},
      {BRV_CMD_COMPACT, BRV_TBI_COMPACT},
      {BRV_CMD_HELP, BRV_TBI_HELP},
  };
  return items;
}

int32_t toolbarImageCount(int32_t bitmapWidth, int32_t bitmapHeight) {
  if (bitmapWidth < 4 || bitmapHeight <= 0) return 0;
  // Images are a quarter of the bitmap's width in height, e.g. a 64 by 480 bitmap holds 480 / 16 =
  // 30 images.
  return bitmapHeight / (bitmapWidth / 4);
}

std::vector<PixelRect> toolbarLayout(const std::vector<ToolbarItem>& items, const std::vector<bool>& visible,
                                     int32_t height, int32_t buttonWidth, int32_t separatorWidth,
                                     int32_t leftMargin) {
  std::vector<PixelRect> out(items.size());
  int32_t x = leftMargin;
  // A separator stands only between two shown buttons.
  bool buttonBefore = false;
  // items.size() marks no separator pending. A pending separator gets its place only when a shown
  // button follows, so leading, trailing and repeated separators stay empty.
  size_t pendingSeparator = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i < visible.size() && !visible[i]) continue;
    if (items[i].command == 0) {
      if (buttonBefore && pendingSeparator == items.size()) pendingSeparator = i;
      continue;
    }
    if (pendingSeparator < items.size()) {
      // E.g. margin 4, buttons 24 and separators 8 place Menu at 4–28, Accounts at 28–52, the
      // separator at 52–60 and Upload at 60–84.
      out[pendingSeparator] = {x, 0, x + separatorWidth, height};
      x += separatorWidth;
      pendingSeparator = items.size();
    }
    out[i] = {x, 0, x + buttonWidth, height};
    x += buttonWidth;
    buttonBefore = true;
  }
  return out;
}

int32_t bitmapForDpi(int32_t baseId, int32_t dpi) {
  // Above 168 DPI the 200% bitmap, above 120 the 150% one, e.g. 144 DPI picks 150% and 120 keeps
  // the base.
  if (dpi > 168) return baseId + BRV_BMP_SCALE_200;
  if (dpi > 120) return baseId + BRV_BMP_SCALE_150;
  return baseId;
}

bool commandAvailable(int32_t command) {
  (void)command;
  return true;
}

}  // namespace brevlin::ui
