#include "ui/frame_logic.h"

#include <gtest/gtest.h>

#include "resource_ids.h"

namespace brevlin::ui {
namespace {

// A 1024 x 768 screen; popups of 200 x 80.
TEST(PopupOrigin, SitsAboveTheTaskbarWhereverItStands) {
  struct Case {
    const char* where;
    bool hasTaskbar;
    PixelRect taskbar;
    PixelPoint origin;
  };
  const Case cases[] = {
      {"none", false, {}, {824, 688}},
      {"bottom", true, {0, 728, 1024, 768}, {824, 648}},
      {"top", true, {0, 0, 1024, 40}, {824, 40}},
      {"left", true, {0, 0, 60, 768}, {60, 688}},
      {"right", true, {964, 0, 1024, 768}, {764, 688}},
      // An auto-hidden taskbar at the bottom, one pixel showing.
      {"bottom, hidden", true, {0, 767, 1024, 809}, {824, 687}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(popupOrigin(1024, 768, c.hasTaskbar ? &c.taskbar : nullptr, 200, 80), c.origin) << c.where;
}

// The popups keep away from the screen saver and from anything
// full-screen; the shutdown prompt only from the latter, so a screen saver
// that starts while the last transfer ends does not hold it back for ever.
TEST(ScreenState, PopupsAndTheShutdownPromptKeepAwayFromFullScreen) {
  struct Case {
    const char* what;
    ScreenState screen;
    bool popup;
    bool prompt;
  };
  const Case cases[] = {
      {"clear", {false, false, false, true}, true, true},
      {"screen saver (or a failed query)", {true, false, false, true}, false, true},
      {"full-screen window in front", {false, true, false, true}, false, false},
      {"screen-sized topmost window", {false, false, true, true}, false, false},
      {"the filter says no", {false, false, false, false}, false, false},
      {"screen saver and the filter says no", {true, false, false, false}, false, false},
      {"screen saver over a full-screen window", {true, true, false, true}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notificationAllowed(c.screen), c.popup) << c.what;
    EXPECT_EQ(shutdownPromptAllowed(c.screen), c.prompt) << c.what;
  }
  EXPECT_FALSE(notificationAllowed(ScreenState{}));  // nothing known: the saver may be running
}

// Idle time from GetTickCount and the last input's tick, across the wrap
// at 2^32: more than 10 seconds is idle.
TEST(ShutdownIdle, CountsAcrossTheTickWrap) {
  struct Case {
    uint32_t now;
    uint32_t lastInput;
    uint32_t idle;
    bool idleEnough;
  };
  const Case cases[] = {
      {50000, 40000, 10000, false},  // exactly 10 s is not more
      {50001, 40000, 10001, true},
      {5000, 0xFFFFF000u, 5000 + 0x1000, false},  // the counter wrapped after the input
      {20000, 0xFFFFF000u, 20000 + 0x1000, true},
      {7, 7, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idleMs(c.now, c.lastInput), c.idle) << c.now << " " << c.lastInput;
    EXPECT_EQ(idleForShutdown(c.now, c.lastInput), c.idleEnough) << c.now << " " << c.lastInput;
  }
}

TEST(FrameSize, MinimumHeightFollowsTheBanner) {
  EXPECT_EQ(minimumFrameHeight(0), 280);
  EXPECT_EQ(minimumFrameHeight(-5), 280);
  EXPECT_EQ(minimumFrameHeight(90), 240);  // a low banner may make the window lower than 280
  EXPECT_EQ(minimumFrameHeight(200), 350);
}

TransferRow row(int32_t kind, uint64_t size, uint64_t done, bool paused = false, bool finished = false) {
  TransferRow r;
  r.rowKind = kind;
  r.size = size;
  r.doneBytes = done;
  r.paused = paused;
  r.finished = finished;
  return r;
}

TEST(TaskbarProgress, CountsTheUnfinishedTransfersOfKnownSize) {
  using P = TaskbarProgress;
  struct Case {
    const char* what;
    std::vector<TransferRow> rows;
    P expected;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"only finished", {row(kRowFinished, 100, 100, false, true)}, {}},
      {"a download and an upload",
       {row(kRowDownload, 1000, 250), row(kRowUpload, 3000, 750), row(kRowFinished, 500, 500, false, true)},
       {P::kNormal, 1000, 4000}},
      {"sizes not known yet", {row(kRowDownload, 0, 0), row(kRowUpload, 0, 0)}, {P::kIndeterminate, 0, 0}},
      {"a running one of unknown size beside a known one",
       {row(kRowDownload, 0, 0), row(kRowDownload, 200, 50)},
       {P::kNormal, 50, 200}},
      {"all paused", {row(kRowStopped, 400, 100, true)}, {P::kPaused, 100, 400}},
      {"paused rows do not count while others run",
       {row(kRowStopped, 400, 100, true), row(kRowDownload, 100, 10)},
       {P::kNormal, 10, 100}},
      // A server that sent more than it announced does not run past 100 %.
      {"more done than the size", {row(kRowDownload, 100, 180)}, {P::kNormal, 100, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(taskbarProgress(c.rows), c.expected) << c.what;
}

TEST(ClipboardLinkFilter, NotifiesOncePerNewLinkAndProbesTheUnknown) {
  ClipboardLinkFilter filter(u"brevlin.example,share.brevlin.example", u"zip,rar, MP4 ,pdf");
  struct Step {
    std::u16string clipboard;
    ClipboardLinkFilter::Verdict verdict;
  };
  using F = ClipboardLinkFilter;
  const Step steps[] = {
      {u"  http://share.brevlin.example/file/abc.html \r\n", F::kNotify},  // trimmed service page
      {u"http://share.brevlin.example/file/abc.html", F::kIgnore},         // the same link again
      {u"some other text", F::kIgnore},                                    // not a link: no change
      {u"http://share.brevlin.example/file/abc.html", F::kIgnore},         // still the last link
      {u"http://mirror.example.org/a/b/file.ZIP", F::kNotify},             // extension, any case
      {u"http://mirror.example.org/clip.mp4", F::kNotify},                 // list entries trimmed
      {u"http://share.brevlin.example/file/abc.html", F::kNotify},         // seen before, not last
      {u"http://mirror.example.org/download?id=7", F::kProbe},             // unknown: ask the server
      {u"https://mirror.example.org/file.zip", F::kIgnore},                // fails the link test
      {u"http://a.example/", F::kIgnore},                                  // 17 characters
      {u"HTTP://a.example/xy.pdf", F::kNotify},                            // 18, any case
      {u"http://mirror.example.org/file.zipper", F::kProbe},               // not an entry
  };
  for (const Step& s : steps) {
    std::u16string link;
    EXPECT_EQ(filter.check(s.clipboard, link), s.verdict)
        << std::string(s.clipboard.begin(), s.clipboard.end());
  }
  EXPECT_EQ(filter.lastLink(), u"http://mirror.example.org/file.zipper");
}

TEST(HandOver, TextEndsAtItsZeroOrItsByteCount) {
  const char16_t withZero[] = u"-cdir|C:\\in\\|a.txt";
  std::u16string out;
  ASSERT_TRUE(handOverText(withZero, sizeof withZero, out));
  EXPECT_EQ(out, u"-cdir|C:\\in\\|a.txt");
  // No terminating zero: the byte count ends the text, nothing beyond it is read.
  const char16_t unterminated[] = {u'a', u'b', u'c', u'X'};
  ASSERT_TRUE(handOverText(unterminated, 6, out));
  EXPECT_EQ(out, u"abc");
  // An empty hand-over (a second start without arguments).
  ASSERT_TRUE(handOverText(nullptr, 0, out));
  EXPECT_EQ(out, u"");
  ASSERT_TRUE(handOverText(withZero, 0, out));
  EXPECT_EQ(out, u"");
  // An odd byte count is no text.
  out = u"left";
  EXPECT_FALSE(handOverText(withZero, 5, out));
  EXPECT_EQ(out, u"");
}

TEST(Toolbar, GridAndLayout) {
  // The drawn grids: 10 images of 32, 48 and 64 pixels.
  EXPECT_EQ(toolbarImageCount(128, 320), 10);
  EXPECT_EQ(toolbarImageCount(192, 480), 10);
  EXPECT_EQ(toolbarImageCount(256, 640), 10);
  EXPECT_EQ(toolbarImageCount(3, 320), 0);

  const std::vector<ToolbarItem>& items = mainToolbarItems();
  ASSERT_EQ(items.size(), 13u);
  const int32_t commands[] = {503, 500, 0, 501, 508, 0, 505, 506, 507, 0, 504, 509, 510};
  const int32_t images[] = {4, 3, -1, 1, 0, -1, 7, 9, 8, -1, 2, 5, 6};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].command, commands[i]) << i;
    EXPECT_EQ(items[i].image, images[i]) << i;
  }

  // Full: every item in a row.
  std::vector<bool> visible(items.size(), true);
  std::vector<PixelRect> full = toolbarLayout(items, visible, 40, 36, 12, 6);
  EXPECT_EQ(full[0], (PixelRect{6, 0, 42, 40}));
  EXPECT_EQ(full[2], (PixelRect{78, 0, 90, 40}));
  EXPECT_EQ(full[3], (PixelRect{90, 0, 126, 40}));
  EXPECT_EQ(full[12].right, 6 + 10 * 36 + 3 * 12);

  // Lite mode hides 500 and 501: the first separator stays between 503 and
  // 508, and no two separators meet.
  visible[1] = visible[3] = false;
  std::vector<PixelRect> lite = toolbarLayout(items, visible, 40, 36, 12, 6);
  EXPECT_EQ(lite[1], PixelRect{});
  EXPECT_EQ(lite[3], PixelRect{});
  EXPECT_EQ(lite[2], (PixelRect{42, 0, 54, 40}));
  EXPECT_EQ(lite[4], (PixelRect{54, 0, 90, 40}));
  EXPECT_EQ(lite[12].right, 6 + 8 * 36 + 3 * 12);

  // A group hidden entirely takes its separator with it.
  std::vector<bool> noTransfers(items.size(), true);
  noTransfers[6] = noTransfers[7] = noTransfers[8] = false;
  std::vector<PixelRect> r = toolbarLayout(items, noTransfers, 40, 36, 12, 6);
  EXPECT_NE(r[5], PixelRect{});
  EXPECT_EQ(r[9], PixelRect{});
  EXPECT_EQ(r[10].left, r[5].right);
}

TEST(Toolbar, BitmapForTheDisplayScaling) {
  EXPECT_EQ(bitmapForDpi(224, 96), 224);
  EXPECT_EQ(bitmapForDpi(224, 120), 224);
  EXPECT_EQ(bitmapForDpi(224, 144), 1224);
  EXPECT_EQ(bitmapForDpi(224, 168), 1224);
  EXPECT_EQ(bitmapForDpi(224, 192), 2224);
  EXPECT_EQ(bitmapForDpi(215, 288), 2215);
}

TEST(Commands, EveryCommandOfTheWindowIsOffered) {
  // The explorer's uploads: the toolbar's button, the explorer's selection, the same from its list.
  for (int32_t c : {BRV_CMD_UPLOAD_SELECTION, BRV_CMD_EXPLORER_UPLOAD, BRV_CMD_EXPLORER_UPLOAD_FOCUSED})
    EXPECT_TRUE(commandAvailable(c)) << c;
  // The dialogs: accounts, settings, download, upload to an account, premium code, feedback, about;
  // the update check.
  for (int32_t c : {BRV_CMD_ACCOUNTS, BRV_CMD_SETTINGS, BRV_CMD_DOWNLOAD, BRV_CMD_UPLOAD_TO_ACCOUNT,
                    BRV_CMD_PREMIUM, BRV_CMD_FEEDBACK, BRV_CMD_ABOUT, BRV_CMD_CHECK_UPDATES})
    EXPECT_TRUE(commandAvailable(c)) << c;
  for (int32_t c : {BRV_CMD_MENU, BRV_CMD_RESUME, BRV_CMD_PAUSE, BRV_CMD_REMOVE_BUTTON, BRV_CMD_COMPACT,
                    BRV_CMD_HELP, BRV_CMD_EXIT, BRV_CMD_UPLOAD_FILE, BRV_CMD_REMOVE, BRV_CMD_OPEN_FILE})
    EXPECT_TRUE(commandAvailable(c)) << c;
  EXPECT_EQ(removalQuestion(1), 138u);
  EXPECT_EQ(removalQuestion(3), 139u);
}

}  // namespace
}  // namespace brevlin::ui
