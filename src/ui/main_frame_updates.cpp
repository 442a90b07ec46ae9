// The main window's side of the update: it starts the check, watches the
// checker and the downloader on its timers, shows the outcome as a message
// box when the user looks at the window or as the notification popup when
// the window is in the background, and hands over to the updater. What to
// show is the client core's decision (ClientUpdates); this file only shows
// it.
#include "core/resources.h"
#include "platform/win32/wide.h"
#include "resource_ids.h"
#include "service/registration.h"
#include "ui/main_frame.h"
#include "ui/ui_text.h"

namespace brevlin::ui {

namespace {

constexpr UINT kWatchMs = 3500;     // timers 2 and 5
constexpr UINT kMinuteMs = 60000;   // timer 6
constexpr unsigned kOfferText = 131;
constexpr unsigned kLatestText = 113;
constexpr unsigned kFailedText = 114;
constexpr unsigned kInstallQuestion = 132;
constexpr unsigned kOfferPopupText = 141;
constexpr unsigned kUpdaterNotStarted = 217;

std::u16string withVersion(unsigned id, const std::u16string& version) {
  return fillOnce(loadString(id), {{u's', &version}});
}

}  // namespace

// Creation: the periodic timer, then the first (automatic) check.
void MainFrame::startUpdates() {
  SetTimer(hwnd(), kMinuteTimer, kMinuteMs, nullptr);
  beginUpdateCheck(true);
}

void MainFrame::stopUpdates() {
  for (UINT_PTR id : {kCheckTimer, kPackageTimer, kMinuteTimer}) KillTimer(hwnd(), id);
}

// Creation and the minute timer (automatic), the menu and the tray (not).
void MainFrame::beginUpdateCheck(bool automatic) {
  const UpdateNotice notice = core_.updates().beginCheck(automatic);
  if (notice.kind != UpdateNotice::kNothing) {
    showUpdateNotice(notice);
    return;
  }
  SetTimer(hwnd(), kCheckTimer, kWatchMs, nullptr);
}

void MainFrame::onUpdateTimer(UINT_PTR id) {
  switch (id) {
    case kCheckTimer: checkTimer(); break;
    case kPackageTimer: packageTimer(); break;
    case kMinuteTimer:
      if (core_.updates().minuteTick()) beginUpdateCheck(true);
      break;
  }
}

// Timer 2: once the check has ended, a message box when the user looks at
// the window, else the popup; while the popup still shows another notice
// the outcome waits for the next tick.
void MainFrame::checkTimer() {
  if (!core_.updates().checkEnded()) return;
  WPARAM asPopup = 0;
  if (GetForegroundWindow() != hwnd()) {
    if (popup_.showing()) return;
    asPopup = 1;
  }
  KillTimer(hwnd(), kCheckTimer);
  PostMessageW(hwnd(), kCheckEndedMessage, asPopup, 0);
}

// Message 1026.
void MainFrame::checkEnded(bool popup) { showUpdateNotice(core_.updates().checkFinished(popup)); }

void MainFrame::showUpdateNotice(const UpdateNotice& notice) {
  switch (notice.kind) {
    case UpdateNotice::kNothing: return;
    case UpdateNotice::kBusy: messageBox(hwnd(), kOfferText, MB_ICONINFORMATION | MB_OK); return;
    case UpdateNotice::kDownloadNow: PostMessageW(hwnd(), kStartPackageMessage, 0, 0); return;
    case UpdateNotice::kOffer:
      if (notice.popup) {
        popup_.show(text(res::kAppTitle), platform::win32::wide(withVersion(kOfferPopupText, notice.version)),
                    kStartPackageMessage);
      } else if (messageBoxText(hwnd(), withVersion(kOfferText, notice.version), MB_ICONQUESTION | MB_YESNO) ==
                 IDYES) {
        PostMessageW(hwnd(), kStartPackageMessage, 0, 0);
      }
      return;
    case UpdateNotice::kLatest:
    case UpdateNotice::kFailed: {
      const bool latest = notice.kind == UpdateNotice::kLatest;
      const unsigned id = latest ? kLatestText : kFailedText;
      // As the popup a click only closes it.
      if (notice.popup)
        popup_.show(text(res::kAppTitle), text(id), 0);
      else
        messageBox(hwnd(), id, (latest ? MB_ICONINFORMATION : MB_ICONERROR) | MB_OK);
      return;
    }
  }
}

// Message 1030: the offer's Yes, a click on the offer's popup, or
// "autoupdate" still set from a download that did not arrive.
void MainFrame::startPackageDownload() {
  if (core_.updates().beginDownload()) SetTimer(hwnd(), kPackageTimer, kWatchMs, nullptr);
}

// Timer 5: a finished download is announced only when the user looks at
// the window.
void MainFrame::packageTimer() {
  if (GetForegroundWindow() != hwnd() || !core_.updates().downloadEnded()) return;
  KillTimer(hwnd(), kPackageTimer);
  PostMessageW(hwnd(), kPackageArrivedMessage, 0, 0);
}

// Message 1029: a package that arrived whole and passed its checks; on Yes
// the updater takes over and the window closes, but only when the updater
// really started (a declined elevation, a missing update.exe): otherwise
// the client says so and keeps running.
void MainFrame::packageArrived() {
  if (!core_.updates().packageReady()) return;
  if (messageBox(hwnd(), kInstallQuestion, MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  if (core_.updates().startUpdater())
    PostMessageW(hwnd(), WM_CLOSE, 0, 0);
  else
    messageBox(hwnd(), kUpdaterNotStarted, MB_ICONERROR | MB_OK);
}

}  // namespace brevlin::ui
