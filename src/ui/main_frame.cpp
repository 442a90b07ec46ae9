/*
 * The client's main window: it is created at the stored placement, then builds the toolbar, three
 * splitters and three framed panels holding the transfers, local-files and links views, and starts
 * the core, the timers, the clipboard watcher, the popup and the tray icon. The engine timer
 * drives core ticks, taskbar progress and the queued prompts, while separate timers poll
 * registration, feedback, saving, the work log, update checks and the offer to shut down. Menus,
 * accelerators, the toolbar, the tray and the views all send commands into onCommand, which checks
 * availability and then tries the frame's own dialogs, the explorer, the transfers view and
 * finally the links view. The created_ flag makes onDestroy do nothing after a failed WM_CREATE.
 * Teardown kills the timers, saves, and closes the core while the window still exists, then ends
 * the message loop.
 */
#include "ui/main_frame.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>

#include "core/resources.h"
#include "core/settings.h"
#include "platform/process.h"
#include "platform/test_seams.h"
#include "platform/win32/wide.h"
#include "service/registration.h"
#include "resource_ids.h"
#include "ui/dialog_logic.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/connect_dlg.h"
#include "ui/dialogs/download_dlg.h"
#include "ui/dialogs/feedback_dlg.h"
#include "ui/dialogs/get_account_dlg.h"
#include "ui/dialogs/settings_dlg.h"
#include "ui/dialogs/shutdown_dlg.h"
#include "ui/frame_logic.h"
#include "ui/ui_text.h"
#include "ui/win/dpi.h"

namespace brevlin::ui {

namespace {

using platform::win32::wide;

// Every id here must differ from kCheckTimer, kPackageTimer and kMinuteTimer, which onTimer also
// switches on; a shared value would be a duplicate case label.
enum Timer : UINT_PTR {
  kEngineTimer = 1,
  kFeedbackTimer = BRV_TIMER_FEEDBACK,
  kRegistrationTimer = BRV_TIMER_REGISTRATION,
  kSaveTimer = 7,
  kShutdownTimer = 8,
  kWorkLogTimer = 9,
};

// The toolbar's child-window id, given to toolbar_.create.
enum ChildId { kToolbarId = 100 };

// The panels: white inside on a white window, a light grey frame.
constexpr COLORREF kWindowColour = RGB(255, 255, 255);
constexpr COLORREF kPanelFill = RGB(255, 255, 255);
constexpr COLORREF kPanelFrame = RGB(210, 210, 210);
constexpr COLORREF kPlaceText = RGB(150, 156, 164);

// Scaled to the window's DPI at each layout, so at 144 DPI the margin becomes 6 pixels.
constexpr int kFrameMargin = 4;      // around the panels, at 96 DPI
// Given to main_.setProportion as the transfers panel's share; kExplorerShare goes to bottom_ for
// the explorer's share beside the links panel.
constexpr int kTransfersShare = 58;  // of the height, in percent
constexpr int kExplorerShare = 42;   // of the width below
constexpr int kMinimumPane = 150;    // the links' tabs, header and a few rows, at 96 DPI
// Polling intervals of kRegistrationTimer and kFeedbackTimer, which run only while a registration
// or a feedback message is outstanding.
constexpr UINT kRegistrationPollMs = 2000;
constexpr UINT kFeedbackPollMs = 2000;

// Count key and item key pairs handed to loadHistory and saveHistory: one pair for destination
// folders, one for premium codes.
constexpr char16_t kFolderCount[] = u"ddcount";
constexpr char16_t kFolderItem[] = u"dd";
constexpr char16_t kCodeCount[] = u"hpcount";
constexpr char16_t kCodeItem[] = u"hp";

// Copies each wchar_t into a char16_t; both are 16-bit UTF-16 units on Windows, so the text passes
// unchanged.
std::u16string fromWideText(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// True for the window itself or any window below it (IsChild looks through all levels); a null
// window gives false.
bool isDescendant(HWND ancestor, HWND window) {
  return window && (window == ancestor || IsChild(ancestor, window));
}

}  // namespace

// The views get the core and this frame as their callback here, but no window exists until
// create().
MainFrame::MainFrame(ClientCore& core, std::u16string pending, bool trayStart)
    : core_(core),
      pending_(std::move(pending)),
      trayStart_(trayStart),
      transfers_(core, *this),
      links_(core, *this),
      explorer_(*this) {}

// destroy() runs while the members still exist, so onDestroy can still reach the core, the views
// and the timers.
MainFrame::~MainFrame() { destroy(); }

// Registers the class with the main icon at the system's large and small sizes; LR_SHARED lets the
// system own the icon handles.
bool MainFrame::create() {
  WindowClassArgs wc;
  wc.name = kClassName;
  wc.icon =
      static_cast<HICON>(LoadImageW(resourceInstance(), MAKEINTRESOURCEW(BRV_IDR_MAIN), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
  wc.smallIcon =
      static_cast<HICON>(LoadImageW(resourceInstance(), MAKEINTRESOURCEW(BRV_IDR_MAIN), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  wc.background = GetSysColorBrush(COLOR_WINDOW);
  if (!registerClass(wc)) return false;
  const std::wstring title = text(res::kAppTitle);
  // The stored place (as the placement record keeps it), or the centred
  // three-quarter rectangle on another screen.
  const WindowRect r =
      loadPlacement(core_.store(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  CreateArgs args;
  args.className = kClassName;
  args.title = title.c_str();
  args.style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  args.exStyle = WS_EX_APPWINDOW;
  args.x = r.left;
  args.y = r.top;
  args.width = r.right - r.left;
  args.height = r.bottom - r.top;
  if (!Window::create(args)) return false;
  // The placement is applied hidden, so the normal rectangle is recorded without showing the
  // window; showAtStart then picks maximized, normal or (at a tray start) nothing.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_HIDE;
  placement.rcNormalPosition = RECT{r.left, r.top, r.right, r.bottom};
  SetWindowPlacement(hwnd(), &placement);
  return true;
}

// A tray start leaves the window hidden; otherwise a nonzero stored "maximized" shows it
// maximized, and keyboard focus starts in the transfers list.
void MainFrame::showAtStart() {
  if (trayStart_) return;
  int32_t maximized = 0;
  core_.store().getInt(u"maximized", maximized);
  ShowWindow(hwnd(), maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(hwnd());
  if (const HWND list = transfers_.list().listHwnd()) SetFocus(list);
}

// ---- Creation and destruction ----------------------------------------------------

bool MainFrame::onCreate() {
  // Kept so onDpiChanged can rescale the splitters from this old value to the new one.
  dpi_ = windowDpi(hwnd());
  accelerators_ = LoadAcceleratorsW(resourceInstance(), MAKEINTRESOURCEW(BRV_IDR_MAIN));
  if (!toolbar_.create(hwnd(), kToolbarId, mainToolbarItems(), BRV_BMP_TOOLBAR)) return false;
  // Items with command 0 carry no command and are skipped; the rest are disabled when
  // commandAvailable refuses them.
  for (const ToolbarItem& item : mainToolbarItems())
    if (item.command != 0 && !commandAvailable(item.command)) toolbar_.setEnabled(item.command, false);
  // Nothing is selected yet.
  for (int command : {BRV_CMD_RESUME, BRV_CMD_PAUSE, BRV_CMD_REMOVE_BUTTON})
    toolbar_.setEnabled(command, false);
  // The panels must exist before lite mode is applied, because showPanes and setLiteMode act on
  // them.
  if (!createPanels()) return false;
  const bool lite = liteMode();
  toolbar_.setVisible(BRV_CMD_ACCOUNTS, !lite);
  toolbar_.setVisible(BRV_CMD_UPLOAD_SELECTION, !lite);
  // In lite mode the bottom splitter hides its first pane (the explorer) and keeps the links pane.
  bottom_.showPanes(!lite, true);
  transfers_.setLiteMode(lite);

  // The tray icon is prepared every time but appears only at a tray start or through hideToTray.
  tray_.prepare(hwnd(), BRV_IDR_MAIN, BRV_MENU_TRAY, text(129));
  if (trayStart_) tray_.show();

  // The managers, the identity, the accounts, both queues and this start's
  // command line; the views are there to see every row.
  core_.create(pending_);
  // The start's command line goes to the core once and is then dropped.
  pending_.clear();
  // Runs after core_.create because it reads the stored folder and the filter settings.
  startExplorer();
  // The start and update reports and the reports check.
  core_.reports().started();
  SetTimer(hwnd(), kEngineTimer, ClientCore::kTickMs, nullptr);
  startUpdates();

  // The watcher posts kClipboardLinkMessage to this window. The clipboard listener makes
  // WM_CLIPBOARDUPDATE arrive, and onMessage hands it to the watcher. Watching starts only with
  // the spylinks setting, and settingsDialog starts or stops it later.
  watcher_ = std::make_unique<ClipboardWatcher>(loadString(res::kServiceHosts), loadString(135));
  watcher_->setTarget(hwnd(), kClipboardLinkMessage);
  AddClipboardFormatListener(hwnd());
  if (core_.settings().spylinks) watcher_->start();

  // Colours of the clipboard popup; it stays up for 7000 ms.
  PopupStyle style;
  style.background = RGB(224, 252, 253);
  style.title = RGB(35, 106, 133);
  style.text = RGB(0, 0, 0);
  style.line = RGB(120, 120, 120);
  style.displayMs = 7000;
  popup_.create(hwnd(), style);

  // Dropped files then arrive as WM_DROPFILES and are queued by onDropFiles.
  DragAcceptFiles(hwnd(), TRUE);
  SetTimer(hwnd(), kSaveTimer, ClientCore::kSaveMs, nullptr);
  SetTimer(hwnd(), kWorkLogTimer, ClientCore::kWorkLogMs, nullptr);
  // In normal runs the period is ClientCore::kSettleMs; the test seam in shutdownPeriod can
  // shorten it.
  SetTimer(hwnd(), kShutdownTimer, shutdownPeriod(), nullptr);
  layout();
  // Set last: if WM_CREATE fails, the following WM_DESTROY finds created_ false, and onDestroy
  // touches none of the half-made state.
  created_ = true;
  return true;
}

bool MainFrame::createPanels() {
  // The outer splitter holds the main area over the banner place; main_ holds the transfers panel
  // over the bottom splitter, and bottom_ holds the explorer beside the links.
  if (!outer_.create(hwnd(), Splitter::Bar::kHorizontal, Splitter::Anchor::kSecond)) return false;
  if (!main_.create(outer_.hwnd(), Splitter::Bar::kHorizontal)) return false;
  if (!bottom_.create(main_.hwnd(), Splitter::Bar::kVertical)) return false;
  // The banner's place: shown in lite mode once there is an advertisement.
  bannerPlace_.create(outer_.hwnd());
  bannerPlace_.setColors(kWindowColour, kPlaceText);
  outer_.setPanes(main_.hwnd(), bannerPlace_.hwnd());
  // The banner pane starts hidden.
  outer_.showPanes(true, false);

  transfersPanel_.create(main_.hwnd());
  explorerPanel_.create(bottom_.hwnd());
  linksPanel_.create(bottom_.hwnd());
  for (BorderWindow* panel : {&transfersPanel_, &explorerPanel_, &linksPanel_})
    panel->setColors(kWindowColour, kPanelFill, kPanelFrame);
  main_.setPanes(transfersPanel_.hwnd(), bottom_.hwnd());
  // kMinimumPane is given in 96-DPI pixels.
  main_.setMinimumPane(kMinimumPane);
  main_.setProportion(kTransfersShare);
  bottom_.setPanes(explorerPanel_.hwnd(), linksPanel_.hwnd());
  bottom_.setProportion(kExplorerShare);
  // The panels have their sizes before the views are made in them: the
  // views' columns take their widths from them.
  layout();

  // Each view is made inside its panel, then handed to it with setChild so the panel sizes it. Any
  // failure returns false and fails WM_CREATE.
  if (!transfers_.create(transfersPanel_.hwnd())) return false;
  transfersPanel_.setChild(transfers_.hwnd());
  if (!links_.create(linksPanel_.hwnd())) return false;
  linksPanel_.setChild(links_.hwnd());
  return createExplorer();
}

// ---- The local files ----------------------------------------------------------------------

bool MainFrame::createExplorer() {
  // The explorer view is made and parented like the other two views.
  if (!explorer_.create(explorerPanel_.hwnd())) return false;
  explorerPanel_.setChild(explorer_.hwnd());
  return true;
}

// The stored "path" folder is restored only when present and non-empty; a nonzero setting turns
// its filter on.
void MainFrame::startExplorer() {
  std::u16string folder;
  if (core_.store().getText(u"path", folder) && !folder.empty()) explorer_.setFolder(folder);
  const Settings& settings = core_.settings();
  explorer_.setFilters(settings.system != 0, settings.hidden != 0, settings.links != 0);
  explorer_.refresh();
}

// Refreshes only when setFilters reports that the filters actually changed.
void MainFrame::explorerFiltersChanged() {
  const Settings& settings = core_.settings();
  if (explorer_.setFilters(settings.system != 0, settings.hidden != 0, settings.links != 0)) explorer_.refresh();
}

// Returns true when the command is handled here. In lite mode these upload commands return true
// without doing anything, so onCommand passes them to neither the transfers nor the links view.
bool MainFrame::explorerCommand(int id) {
  switch (id) {
    // The toolbar's upload button uploads the explorer's selection (full view only).
    case BRV_CMD_UPLOAD_SELECTION: return liteMode() || explorer_.command(BRV_CMD_EXPLORER_UPLOAD);
    case BRV_CMD_EXPLORER_UPLOAD:
    case BRV_CMD_EXPLORER_UPLOAD_FOCUSED: return liteMode() || explorer_.command(id);
    default: return false;
  }
}

// Writes nothing before the explorer window exists.
void MainFrame::saveExplorerPath(ConfigStore& store) {
  if (explorer_.hwnd()) store.setText(u"path", explorer_.currentFolder());
}

// The explorer's file choice is queued like a dropped file.
void MainFrame::uploadChosenFile(const std::u16string& path) { addUpload(path); }

// The timers stop first, so no tick or save runs on a core that is being closed. The work log is
// flushed before the save timer is killed, and everything is saved before core_.close().
// PostQuitMessage(1) ends the message loop with exit code 1.
void MainFrame::onDestroy() {
  if (!created_) return;
  KillTimer(hwnd(), kShutdownTimer);
  KillTimer(hwnd(), kRegistrationTimer);
  KillTimer(hwnd(), kFeedbackTimer);
  KillTimer(hwnd(), kWorkLogTimer);
  core_.reports().flushAtEnd();
  KillTimer(hwnd(), kSaveTimer);
  DragAcceptFiles(hwnd(), FALSE);
  KillTimer(hwnd(), kEngineTimer);
  stopUpdates();
  RemoveClipboardFormatListener(hwnd());
  if (watcher_) watcher_->stop();
  tray_.hide();
  core_.saveEverything();
  // The transfers stop (their threads are waited for) while the window
  // still takes their last notifications.
  core_.close();
  // Posted last, so the loop ends only after the core has closed.
  PostQuitMessage(1);
}

// ---- The layout ------------------------------------------------------------------

void MainFrame::layout() {
  // Skipped while the client area is empty, for example before the first size. Example: an 800×600
  // client at 96 DPI with a 40-pixel toolbar puts the outer splitter at (4, 44) with size 792×552;
  // std::max keeps the size from going negative in a tiny window.
  RECT client{};
  GetClientRect(hwnd(), &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  const int bar = toolbar_.height();
  const int margin = scaled(hwnd(), kFrameMargin);
  SetWindowPos(toolbar_.hwnd(), nullptr, 0, 0, client.right, bar, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(outer_.hwnd(), nullptr, margin, bar + margin, std::max(0L, client.right - 2 * margin),
               std::max(0L, client.bottom - bar - 2 * margin), SWP_NOZORDER | SWP_NOACTIVATE);
}

// HIWORD(wp) is the new DPI. The splitters rescale from the old DPI before the window takes the
// suggested rectangle from lp, and layout then fits the children.
void MainFrame::onDpiChanged(WPARAM wp, LPARAM lp) {
  const int old = dpi_;
  dpi_ = HIWORD(wp);
  toolbar_.dpiChanged();
  tray_.dpiChanged();
  for (Splitter* s : {&outer_, &main_, &bottom_}) s->rescale(old, dpi_);
  applySuggestedRect(hwnd(), lp);
  layout();
}

// ---- Lite mode, tray, restore ----------------------------------------------------------

bool MainFrame::liteMode() const {
  int32_t lite = 0;
  core_.store().getInt(u"lite", lite);
  return lite != 0;
}

// Stores the choice, then shows and hides the same parts as onCreate. If focus was inside the
// explorer panel, which lite mode hides, it moves to the transfers list so it does not stay in a
// hidden window.
void MainFrame::setLiteMode(bool lite) {
  core_.store().setInt(u"lite", lite ? 1 : 0);
  bottom_.showPanes(!lite, true);
  toolbar_.setVisible(BRV_CMD_ACCOUNTS, !lite);
  toolbar_.setVisible(BRV_CMD_UPLOAD_SELECTION, !lite);
  transfers_.setLiteMode(lite);
  if (lite && isDescendant(explorerPanel_.hwnd(), GetFocus())) SetFocus(transfers_.list().listHwnd());
}

// Shows the window if hidden and restores it unless maximized, so a maximized window stays
// maximized. It then brings the window to the top and foreground, repaints all children at once,
// and removes the tray icon.
void MainFrame::restore() {
  if (!IsWindowVisible(hwnd())) ShowWindow(hwnd(), SW_SHOW);
  if (!IsZoomed(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
  SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(hwnd());
  RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  tray_.hide();
}

// The focused control is kept in lastFocus_, so WM_SETFOCUS can give it back after a restore.
void MainFrame::hideToTray() {
  if (IsWindowVisible(hwnd())) {
    lastFocus_ = GetFocus();
    ShowWindow(hwnd(), SW_HIDE);
  }
  tray_.show();
}

// A double click restores the window; the right button opens the tray menu, with commandAvailable
// enabling its items.
void MainFrame::onTray(LPARAM event) {
  switch (event) {
    case WM_LBUTTONDBLCLK: restore(); break;
    case WM_RBUTTONDOWN: tray_.showMenu(&commandAvailable); break;
  }
}

// ---- The engine clock and the prompts -------------------------------------------------

void MainFrame::onTimer(UINT_PTR id) {
  // The engine tick advances the core, updates the taskbar progress, then shows any prompts that
  // are due.
  switch (id) {
    case kEngineTimer:
      core_.tick();
      updateTaskbar();
      prompts();
      break;
    case kSaveTimer: core_.saveIfChanged(); break;
    case kRegistrationTimer: registrationEnded(); break;
    case kFeedbackTimer: feedbackTimer(); break;
    case kWorkLogTimer: core_.reports().flush(); break;
    // The update-check timers share one handler, which tells them apart by id.
    case kCheckTimer:
    case kPackageTimer:
    case kMinuteTimer: onUpdateTimer(id); break;
    case kShutdownTimer: shutdownTimer(); break;
  }
}

// ---- Shutdown after transfers -------------------------------------------------------

UINT MainFrame::shutdownPeriod() {
  // The window tests settle in seconds rather than minutes: their seam
  // folder may name the period in milliseconds.
  std::u16string answer;
  // Reads leading decimal digits and stops at the first non-digit. It also stops once ms passes
  // 10,000,000, so the next step stays below 2^32 (at most 100,000,009). Example: "1500x" gives
  // 1500; no answer, or "abc", gives 0 and therefore kSettleMs.
  uint32_t ms = 0;
  if (platform::seamAnswer(u"shutdown-period", answer)) {
    for (const char16_t c : answer) {
      if (c < u'0' || c > u'9' || ms > 10000000) break;
      ms = ms * 10 + static_cast<uint32_t>(c - u'0');
    }
  }
  return ms > 0 ? ms : ClientCore::kSettleMs;
}

void MainFrame::shutdownTimer() {
  // shutdownOpen_ stops a second dialog, since the open dialog's modal loop still delivers this
  // timer.
  if (shutdownOpen_ || !core_.shutdownDue()) return;
  // The user has left the machine alone for a while and is not watching
  // something full-screen; otherwise the next tick asks again.
  LASTINPUTINFO input{};
  input.cbSize = sizeof input;
  if (!GetLastInputInfo(&input) || !idleForShutdown(GetTickCount(), input.dwTime) || !mayShowShutdownPrompt())
    return;
  // The core hears of the offer before the dialog runs.
  core_.shutdownOffered();
  shutdownOpen_ = true;
  // Over the dialog the user has open, else over the window (hidden or
  // not): the dialog puts itself in front either way.
  const HWND active = GetActiveWindow();
  // The dialog receives a callback that saves everything. IDOK posts WM_CLOSE, which onMessage
  // does not handle, so the window is destroyed even with the tray setting; only SC_CLOSE turns
  // into hideToTray.
  const INT_PTR result = runShutdownDialog(active ? active : hwnd(), [this] { core_.saveEverything(); });
  shutdownOpen_ = false;
  if (result == IDOK) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void MainFrame::prompts() {
  // Refusal ids 151 to 153 set errorFlags_[0..2]; for example, 152 sets errorFlags_[1], which
  // later shows text 152. Other ids are dropped. The flags stay set while the window is in the
  // background.
  for (unsigned id : core_.takeRefusals())
    if (id >= 151 && id <= 153) errorFlags_[id - 151] = true;
  // Questions and messages wait until the user is looking at the window;
  // one at a time while a timer tick runs under an open one.
  if (prompting_ || GetForegroundWindow() != hwnd()) return;
  // A message box runs a modal loop in which the engine timer calls prompts again; prompting_
  // makes those calls return at once.
  prompting_ = true;
  Settings& settings = core_.settings();
  // -1 means the user was never asked. The value becomes 0 before the question, so the question
  // comes only once, and only Yes stores 1.
  if (settings.reports == -1) {
    settings.reports = 0;
    if (messageBox(hwnd(), 149, MB_ICONQUESTION | MB_YESNO) == IDYES) settings.reports = 1;
  }
  for (unsigned i = 0; i < 3; ++i) {
    // Foreground is checked again for each flag, since an earlier box can take it away; a skipped
    // flag stays set for a later tick.
    if (!errorFlags_[i] || GetForegroundWindow() != hwnd()) continue;
    errorFlags_[i] = false;
    messageBox(hwnd(), 151 + i, MB_ICONERROR | MB_OK);
  }
  prompting_ = false;
}

void MainFrame::updateTaskbar() { taskbar_.show(taskbarProgress(core_.rows())); }

// Only posts a message, so core_.advance and the taskbar update run later in this window's message
// handling, not in the caller.
void MainFrame::wakeUp() { PostMessageW(hwnd(), kWakeMessage, 0, 0); }

// The normal rectangle is saved together with whether the window is maximized. That includes a
// window minimized from the maximized state, which WPF_RESTORETOMAXIMIZED marks.
void MainFrame::savePlacement(ConfigStore& store) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!hwnd() || !GetWindowPlacement(hwnd(), &placement)) return;
  const RECT& r = placement.rcNormalPosition;
  const bool maximized =
      placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(hwnd()) ||
      (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED));
  brevlin::savePlacement(store, WindowRect{r.left, r.top, r.right, r.bottom}, maximized,
                         GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// ---- The core's events and the views' requests ------------------------------------------

void MainFrame::rowsChanged() { transfers_.rowsChanged(); }

// Group and link events of the core go straight to the links view.
void MainFrame::groupChanged(const GroupRow& group) { links_.groupChanged(group); }

void MainFrame::groupShown(const GroupRow& group) { links_.groupShown(group); }

void MainFrame::groupClosed(const std::u16string& key) { links_.groupClosed(key); }

void MainFrame::linkAdded(const std::u16string& key, const CompletedUpload& link) { links_.linkAdded(key, link); }

// The views enable and disable toolbar buttons through this, for example pause and resume as their
// selection changes.
void MainFrame::toolbarState(int command, bool enabled) { toolbar_.setEnabled(command, enabled); }

// Only Yes confirms; closing the box counts as No.
bool MainFrame::confirmRemoval(int count) {
  return messageBox(hwnd(), removalQuestion(static_cast<size_t>(count)), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void MainFrame::showMessage(unsigned textId, UINT iconFlags) {
  messageBox(hwnd(), textId, iconFlags | MB_OK);
}

// Goes through onCommand, so the availability check applies to the views' commands too.
void MainFrame::windowCommand(int command) { onCommand(command); }

// Ignored for an empty path or before the core exists. The links view's selected account is passed
// as both of queueUpload's account arguments.
void MainFrame::addUpload(const std::u16string& path) {
  if (path.empty() || !core_.created()) return;
  const std::u16string account = links_.selectedAccount();
  core_.queueUpload(path, account, account);
}

// ---- Commands ----------------------------------------------------------------------------

void MainFrame::onCommand(int id) {
  // Order: availability check, the frame's own commands, explorer commands, the transfers view,
  // and then the links view for anything the transfers view did not take.
  if (!commandAvailable(id)) return;
  switch (id) {
    case BRV_CMD_MENU: showMainMenu(false); return;
    case BRV_CMD_COMPACT: setLiteMode(!liteMode()); return;
    case BRV_CMD_HELP: platform::openLink(loadString(137)); return;
    case BRV_CMD_EXIT:
    // Both exit commands post WM_CLOSE, which bypasses the close-to-tray handling of SC_CLOSE.
    case BRV_CMD_APP_EXIT: PostMessageW(hwnd(), WM_CLOSE, 0, 0); return;
    case BRV_CMD_RESTORE: restore(); return;
    case BRV_CMD_UPLOAD_FILE: uploadFileDialog(); return;
    case BRV_CMD_ACCOUNTS: accountsDialog(); return;
    case BRV_CMD_SETTINGS: settingsDialog(); return;
    case BRV_CMD_DOWNLOAD: downloadDialog(); return;
    case BRV_CMD_PREMIUM: premiumDialog(); return;
    case BRV_CMD_UPLOAD_TO_ACCOUNT: uploadToAccount(); return;
    case BRV_CMD_ABOUT: runAboutBox(hwnd()); return;
    case BRV_CMD_FEEDBACK: feedbackDialog(); return;
    case BRV_CMD_CHECK_UPDATES: beginUpdateCheck(false); return;
    default: break;
  }
  if (explorerCommand(id)) return;
  // Pause, resume, remove, open and show in folder act on the transfers
  // view's selection; copy, open and save links on the links view's.
  if (!transfers_.command(id)) links_.command(id);
}

// Submenu 1 is used in lite mode and 0 otherwise. From the keyboard (F10) the menu opens below the
// toolbar's left margin, otherwise at the cursor. The choice arrives later as WM_COMMAND, and
// onInitMenu greys items before it shows.
void MainFrame::showMainMenu(bool atButton) {
  Menu menu(LoadMenuW(resourceInstance(), MAKEINTRESOURCEW(BRV_MENU_MAIN_POPUP)));
  const HMENU popup = menu ? GetSubMenu(menu.get(), liteMode() ? 1 : 0) : nullptr;
  if (!popup) return;
  POINT at{};
  UINT flags = TPM_RIGHTBUTTON;
  if (atButton) {
    at.x = scaled(hwnd(), kToolbarLeftMargin);
    at.y = toolbar_.height();
    ClientToScreen(hwnd(), &at);
  } else {
    GetCursorPos(&at);
  }
  TrackPopupMenu(popup, flags, at.x, at.y, 0, hwnd(), nullptr);
}

void MainFrame::onInitMenu(HMENU menu) {
  // GetMenuItemID gives 0 for items without a command and -1 for submenus; both are skipped, and
  // every other item is enabled or greyed by commandAvailable.
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    const bool enabled = commandAvailable(static_cast<int32_t>(id));
    EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  }
}

void MainFrame::uploadFileDialog() {
  // Leaves lite mode before the file dialog opens.
  if (liteMode()) setLiteMode(false);
  std::wstring filter = text(134);
  // The resource filter separates its parts with '|'; these become NULs, and a pushed NUL plus
  // c_str's own NUL ends the list with the double NUL that OPENFILENAMEW needs.
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.push_back(L'\0');
  const std::wstring title = text(118);
  // 32768 characters leaves room for long paths. Without OFN_ALLOWMULTISELECT a single path comes
  // back, and c_str() cuts the buffer at its end.
  std::wstring file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd();
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!GetOpenFileNameW(&ofn)) return;
  addUpload(fromWideText(file.c_str()));
}

// ---- The dialogs -------------------------------------------------------------------------------

void MainFrame::accountsDialog() {
  // Not offered in lite mode. IDCANCEL or a negative result (the dialog failed) changes nothing;
  // any other result first applies the account changes.
  if (liteMode() || !core_.created()) return;
  CConnectDlg dialog(core_);
  const INT_PTR code = dialog.run(hwnd());
  if (code == IDCANCEL || code < 0) return;
  // Saved at once; removed accounts' groups close, edited ones take their new record.
  core_.accountsChanged();
  if (code == CConnectDlg::kRegister) {
    GetAccountDlg registration;
    if (registration.run(hwnd()) == IDOK) {
      core_.beginRegistration(registration.email(), registration.project());
      // registrationEnded then polls every kRegistrationPollMs until the outcome can be shown.
      SetTimer(hwnd(), kRegistrationTimer, kRegistrationPollMs, nullptr);
    }
  } else if (code == CConnectDlg::kUse) {
    core_.useAccount(dialog.selected());
  }
}

void MainFrame::registrationEnded() {
  // The outcome waits until the user looks at the window: the new password
  // is shown only this once.
  if (GetForegroundWindow() != hwnd() || !core_.registrationEnded()) return;
  // The timer stops only once the outcome is seen, so the one-time password is not lost while the
  // window is in the background. A negative result shows nothing; 0 shows as information and any
  // other value as an error.
  KillTimer(hwnd(), kRegistrationTimer);
  std::u16string message;
  const int32_t result = core_.finishRegistration(message);
  if (result < 0) return;
  messageBoxText(hwnd(), message, MB_OK | (result == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
}

void MainFrame::settingsDialog() {
  if (!core_.created()) return;
  Settings edited = core_.settings();
  // The autostart state comes from the system, not from the stored settings: 1 means on, and any
  // other answer means off. The earlier value lets applySettings tell whether the user changed it.
  const int32_t autostartBefore = autostartQuery() == 1 ? 1 : 0;
  edited.autostart = autostartBefore;
  if (!runSettingsSheet(hwnd(), edited)) return;
  const ClientCore::SettingsApplied applied = core_.applySettings(edited, autostartBefore);
  // The watcher follows the applied clipboard setting in both directions.
  if (watcher_) {
    if (applied.watchClipboard)
      watcher_->start();
    else
      watcher_->stop();
  }
  if (applied.pollReports) core_.reports().checkReports();
  if (applied.hideChanged) explorerFiltersChanged();
  if (applied.languageChanged) messageBox(hwnd(), 116, MB_ICONINFORMATION | MB_OK);
}

void MainFrame::downloadDialog() {
  if (!core_.created()) return;
  Settings& settings = core_.settings();
  DownloadRequest request;
  request.accounts = core_.connectedAccounts();
  request.account = links_.selectedAccount();
  request.destination = settings.destdir;
  // Both histories go to the dialog, which may edit them, and are saved back for any non-negative
  // result, including a cancel.
  request.destinations = loadHistory(core_.store(), kFolderCount, kFolderItem);
  request.premiumCodes = loadHistory(core_.store(), kCodeCount, kCodeItem);
  DownloadFileDlg dialog(request);
  const INT_PTR code = dialog.run(hwnd());
  if (code < 0) return;
  saveHistory(core_.store(), kCodeCount, kCodeItem, request.premiumCodes);
  saveHistory(core_.store(), kFolderCount, kFolderItem, request.destinations);
  // A new destination is kept even when the dialog ends without IDOK.
  if (!request.destination.empty() && request.destination != settings.destdir)
    settings.destdir = request.destination;
  if (code != IDOK) return;
  // Links go to the core only when some were split out. A refusal count above 0 shows error 208,
  // and rejected pieces are joined with newlines into the 's' place of text 209.
  const LinkPieces pieces = splitLinks(request.links);
  const size_t refused = pieces.links.empty() ? 0
                         : core_.addLinks(pieces.links, settings.destdir, request.account, request.premium);
  if (refused > 0) messageBox(hwnd(), 208, MB_ICONERROR | MB_OK);
  if (!pieces.rejected.empty()) {
    std::u16string list;
    for (const std::u16string& piece : pieces.rejected) list += (list.empty() ? u"" : u"\n") + piece;
    const std::u16string pattern = loadString(209);
    messageBoxText(hwnd(), fillOnce(pattern, {{u's', &list}}), MB_ICONWARNING | MB_OK);
  }
}

void MainFrame::premiumDialog() {
  // Needs a selection; the code goes only to the first selected id.
  const std::vector<uint64_t> ids = transfers_.selectedIds();
  if (ids.empty() || !core_.created()) return;
  std::u16string code;
  std::vector<std::u16string> history = loadHistory(core_.store(), kCodeCount, kCodeItem);
  SetPremiumDlg dialog(code, history);
  const INT_PTR result = dialog.run(hwnd());
  if (result < 0) return;
  saveHistory(core_.store(), kCodeCount, kCodeItem, history);
  if (result == IDOK && !code.empty()) core_.setPremiumCode(ids.front(), code);
}

void MainFrame::uploadToAccount() {
  if (!core_.created()) return;
  const std::vector<uint64_t> ids = transfers_.selectedIds();
  if (ids.empty()) return;
  if (liteMode()) setLiteMode(false);
  // Without groups the accounts dialog is offered once, and the command ends if still none exist.
  if (!core_.hasGroups()) {
    accountsDialog();
    if (!core_.hasGroups()) return;
  }
  // Choosing a new account opens the accounts dialog and then builds the chooser again, so its
  // account list is read anew; any other result ends the loop.
  for (;;) {
    SetDestinationDlg chooser(core_.chooserAccounts());
    const INT_PTR code = chooser.run(hwnd());
    if (code == SetDestinationDlg::kNewAccount) {
      accountsDialog();
      continue;
    }
    if (code == IDOK && !chooser.chosen().empty()) core_.uploadRowsTo(ids, chooser.chosen());
    return;
  }
}

void MainFrame::feedbackDialog() {
  if (!core_.created()) return;
  ClientReports& reports = core_.reports();
  // feedbackSending_ stays set while a message is outstanding. If that message has already ended,
  // its outcome is shown before a new dialog opens.
  if (feedbackSending_) {
    // One message at a time: while the last one waits for the service, a
    // new one would only be refused after it was written.
    if (!reports.feedbackEnded()) {
      messageBox(hwnd(), 215, MB_ICONINFORMATION | MB_OK);
      return;
    }
    feedbackOutcome();
  }
  FeedbackDraft message = reports.feedbackDraft();
  FeedbackDlg dialog(message);
  if (dialog.run(hwnd()) != IDOK) return;
  // When the reports refuse the message, text 215 is shown and no polling starts.
  if (!reports.sendFeedback(message.author, message.subject, message.body, dialog.attachSystem())) {
    messageBox(hwnd(), 215, MB_ICONINFORMATION | MB_OK);
    return;
  }
  feedbackSending_ = true;
  SetTimer(hwnd(), kFeedbackTimer, kFeedbackPollMs, nullptr);
}

void MainFrame::feedbackTimer() {
  // The outcome waits until the user looks at the window, or, with the
  // window in the tray, until no dialog of the client is open.
  if (!IsWindowEnabled(hwnd())) return;
  if (IsWindowVisible(hwnd()) && GetForegroundWindow() != hwnd()) return;
  if (!core_.reports().feedbackEnded()) return;
  feedbackOutcome();
}

void MainFrame::feedbackOutcome() {
  KillTimer(hwnd(), kFeedbackTimer);
  feedbackSending_ = false;
  // With the window hidden, MB_SETFOREGROUND brings the box to the front.
  const UINT front = IsWindowVisible(hwnd()) ? 0 : MB_SETFOREGROUND;
  if (core_.reports().feedbackSent())
    messageBox(hwnd(), 146, MB_ICONINFORMATION | MB_OK | front);
  else
    messageBox(hwnd(), 214, MB_ICONWARNING | MB_OK | front);  // the text comes back at the next opening
}

// ---- Hand-over, dropped files, the clipboard ------------------------------------------------

BOOL MainFrame::onCopyData(const COPYDATASTRUCT* data) {
  // Only data tagged kHandOverDataId is accepted; the decoded text is processed as a command line
  // and the window is restored. TRUE tells the sender it was taken.
  if (!data || data->dwData != kHandOverDataId) return FALSE;
  std::u16string text;
  if (!handOverText(data->lpData, data->cbData, text)) return FALSE;
  core_.processCommandLine(text);
  restore();
  return TRUE;
}

void MainFrame::onDropFiles(HDROP drop) {
  // Index 0xFFFFFFFF asks for the file count. Each length excludes the NUL, and a copy of any
  // other length is skipped. DragFinish releases the drop handle at the end.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The whole path, however long: a cut one would name another file.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    if (DragQueryFileW(drop, i, path.data(), length + 1) != length) continue;
    path.resize(length);
    addUpload(fromWideText(path));
  }
  DragFinish(drop);
}

void MainFrame::onClipboardLink() {
  // No popup while a modal dialog disables the window or while one is already showing. A click on
  // it posts kPopupClickMessage, which restores the window and opens the download dialog.
  if (!IsWindowEnabled(hwnd()) || popup_.showing()) return;
  popup_.show(text(res::kAppTitle), text(127), kPopupClickMessage);
}

// ---- Keyboard -------------------------------------------------------------------------------

bool MainFrame::preTranslate(MSG& msg) {
  // Only messages for this window or its descendants are handled. Accelerators come first; Tab and
  // F6 without Ctrl then move between panes (Shift goes backwards) and are consumed.
  if (!hwnd() || !isDescendant(hwnd(), msg.hwnd)) return false;
  if (accelerators_ && TranslateAcceleratorW(hwnd(), accelerators_, &msg)) return true;
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_TAB || msg.wParam == VK_F6) &&
      !(GetKeyState(VK_CONTROL) & 0x8000)) {
    focusNextPane((GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return true;
  }
  // F10 opens the menu of the menu button, as a menu bar would.
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F10 && !(GetKeyState(VK_SHIFT) & 0x8000)) {
    showMainMenu(true);
    return true;
  }
  return false;
}

void MainFrame::focusNextPane(bool backwards) {
  // The stops are transfers list, explorer list, link tabs and links list, kept only when visible
  // and enabled; in lite mode the hidden explorer list drops out.
  std::vector<HWND> stops;
  for (HWND w : {transfers_.list().listHwnd(), explorer_.list().listHwnd(), links_.tabsHwnd(),
                 links_.list().listHwnd()})
    if (w && IsWindowVisible(w) && IsWindowEnabled(w)) stops.push_back(w);
  if (stops.empty()) return;
  const HWND focus = GetFocus();
  // at becomes the last stop holding the focus; with none, the move starts at the first stop or,
  // backwards, the last. Example: four stops with focus in the explorer list (1) go backwards to
  // (1+3)%4 = 0, the transfers list.
  size_t at = stops.size();
  for (size_t i = 0; i < stops.size(); ++i)
    if (isDescendant(stops[i], focus)) at = i;
  size_t next = 0;
  if (at == stops.size())
    next = backwards ? stops.size() - 1 : 0;
  else
    next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
  SetFocus(stops[next]);
}

// ---- The window procedure --------------------------------------------------------------------

LRESULT MainFrame::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
  // Registered once. The taskbar sends this message when it is recreated, and tray_.restore then
  // puts the icon back; a 0 result (registration failed) is never matched.
  static const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  switch (msg) {
    case WM_CREATE: return onCreate() ? 0 : -1;
    case WM_DESTROY:
      // Set before onDestroy, so a wake message handled from then on does not advance a closing
      // core.
      closing_ = true;
      onDestroy();
      return 0;
    case WM_SIZE:
      // Skipped when minimized, since the client area is then empty anyway.
      if (wp != SIZE_MINIMIZED) layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = scaled(hwnd(), kMinFrameWidth);
      info->ptMinTrackSize.y = scaled(hwnd(), minimumFrameHeight(0));
      return 0;
    }
    case WM_DPICHANGED: onDpiChanged(wp, lp); return 0;
    case WM_TIMER: onTimer(wp); return 0;
    case kWakeMessage:
      if (!closing_) {
        core_.advance();
        updateTaskbar();
      }
      return 0;
    case WM_COMMAND:
      // Menus, accelerators and the toolbar; a control's notification that
      // the panels pass on is no command.
      if (lp == 0 || HIWORD(wp) == 0) onCommand(LOWORD(wp));
      return 0;
    case WM_INITMENUPOPUP: onInitMenu(reinterpret_cast<HMENU>(wp)); return 0;
    case WM_SYSCOMMAND:
      // The close box hides the client to the tray when "tray" is on.
      if ((wp & 0xFFF0) == SC_CLOSE && core_.created() && core_.settings().tray) {
        hideToTray();
        return 0;
      }
      break;
    case WM_COPYDATA: return onCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lp));
    case WM_DROPFILES: onDropFiles(reinterpret_cast<HDROP>(wp)); return 0;
    case TrayIcon::kCallbackMessage: onTray(lp); return 0;
    case kClipboardLinkMessage: onClipboardLink(); return 0;
    case kPopupClickMessage:
      restore();
      downloadDialog();
      return 0;
    case kCheckEndedMessage: checkEnded(wp == 1); return 0;
    case kStartPackageMessage: startPackageDownload(); return 0;
    case kPackageArrivedMessage: packageArrived(); return 0;
    case WM_CLIPBOARDUPDATE:
      if (watcher_) watcher_->clipboardChanged();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        // On deactivation the focused control inside this window is kept, and WM_SETFOCUS returns
        // to it if it is still a visible window; otherwise focus goes to the transfers list.
        if (const HWND f = GetFocus(); isDescendant(hwnd(), f)) lastFocus_ = f;
      }
      break;
    case WM_SETFOCUS:
      if (lastFocus_ && IsWindow(lastFocus_) && IsWindowVisible(lastFocus_))
        SetFocus(lastFocus_);
      else if (const HWND list = transfers_.list().listHwnd())
        SetFocus(list);
      return 0;
    case WM_ENDSESSION:
      // A nonzero wp means the session really ends, so everything is saved here.
      if (wp) core_.saveEverything();
      return 0;
    default:
      if (msg == taskbarCreated && taskbarCreated) {
        tray_.restore();
        return 0;
      }
      // The taskbar-button message is attached to this window when it arrives; the msg != 0 test
      // keeps an unregistered id from matching.
      if (msg == TaskbarButton::createdMessage() && msg != 0) {
        taskbar_.attach(hwnd());
        return 0;
      }
      break;
  }
  return defaultProc(msg, wp, lp);
}

}  // namespace brevlin::ui
