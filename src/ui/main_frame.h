// The client's one top-level window: the toolbar above three panels (the
// transfers, the local files, the links) in splitters, with the place of the
// advertisement banner below them; the tray icon, the notification popup and
// the clipboard watcher. It drives the client core with its timers (1 the
// engines, 3 the feedback's outcome, 7 the save when the queues changed,
// 8 shutdown after transfers, 9 the work statistics), advances it when a worker wakes it, carries out
// the toolbar's, menus' and tray's commands, hides to the tray on the close
// box, and saves everything when it is destroyed.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "client/client_core.h"
#include "ui/border_window.h"
#include "ui/clipboard_watcher.h"
#include "ui/explorer_view.h"
#include "ui/links_view.h"
#include "ui/panel_header.h"
#include "ui/popup_window.h"
#include "ui/simple_toolbar.h"
#include "ui/splitter.h"
#include "ui/taskbar_button.h"
#include "ui/tray_icon.h"
#include "ui/uploading_view.h"
#include "ui/views_callback.h"
#include "ui/win/gdi.h"
#include "ui/win/window.h"

namespace brevlin::ui {

class MainFrame : public Window, public ClientCoreCallback, public ViewsCallback, public ExplorerViewCallback {
 public:
  static constexpr wchar_t kClassName[] = L"BrevlinWndClass";
  // Private messages: 1025 the tray icon (TrayIcon), 1027 a link on the
  // clipboard, 1028 a click on the notification popup (the download dialog
  // with the copied link); a worker's wake-up.
  static constexpr UINT kClipboardLinkMessage = WM_USER + 3;
  static constexpr UINT kPopupClickMessage = WM_USER + 4;
  // The update's messages: 1026 the check has ended (wParam 1: show the
  // outcome as the popup, the window being in the background), 1029 the
  // package has arrived, 1030 start the package download (the offer's Yes,
  // a click on the offer's popup).
  static constexpr UINT kCheckEndedMessage = WM_USER + 2;
  static constexpr UINT kPackageArrivedMessage = WM_USER + 5;
  static constexpr UINT kStartPackageMessage = WM_USER + 6;
  static constexpr UINT kWakeMessage = WM_APP + 1;

  // The core has started (language library, configuration, identity);
  // create() makes its managers and loads the queues. `pending` is the
  // forwarded command line of this start.
  MainFrame(ClientCore& core, std::u16string pending, bool trayStart);
  ~MainFrame() override;

  // Registers the window class and creates the window, hidden, at its
  // stored place. False when it cannot be created.
  bool create();
  // Shows the window as it was left (maximized or not); a tray start
  // leaves it hidden with the tray icon.
  void showAtStart();
  // The message loop offers every message here first: the keyboard
  // shortcuts and moving between the panes. True when it was used.
  bool preTranslate(MSG& msg);

  // ClientCoreCallback: the rows to the transfers view, the groups to the
  // links view.
  void wakeUp() override;
  void savePlacement(ConfigStore& store) override;
  // The explorer's folder under "path".
  void saveExplorerPath(ConfigStore& store) override;
  void rowsChanged() override;
  void groupChanged(const GroupRow& group) override;
  void groupShown(const GroupRow& group) override;
  void groupClosed(const std::u16string& key) override;
  void linkAdded(const std::u16string& key, const CompletedUpload& link) override;
  // ViewsCallback
  bool confirmRemoval(int count) override;
  void showMessage(unsigned textId, UINT iconFlags) override;
  void windowCommand(int command) override;
  void toolbarState(int command, bool enabled) override;
  // ExplorerViewCallback: a file the explorer chose goes to the selected
  // tab's account.
  void uploadChosenFile(const std::u16string& path) override;

 protected:
  LRESULT onMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool onCreate();
  void onDestroy();
  void onTimer(UINT_PTR id);
  void onCommand(int id);
  BOOL onCopyData(const COPYDATASTRUCT* data);
  void onDropFiles(HDROP drop);
  void onTray(LPARAM event);
  void onClipboardLink();
  void onDpiChanged(WPARAM wp, LPARAM lp);
  void onInitMenu(HMENU menu);
  bool createPanels();
  // The explorer in its panel, showing the saved folder with the settings'
  // filters; its commands 501, 32786, 32793.
  bool createExplorer();
  void startExplorer();
  void explorerFiltersChanged();
  bool explorerCommand(int id);
  void layout();
  void restore();
  void hideToTray();
  void setLiteMode(bool lite);
  bool liteMode() const;
  void addUpload(const std::u16string& path);
  void uploadFileDialog();
  void showMainMenu(bool atButton);
  // The dialogs and what follows their closing.
  void accountsDialog();
  void registrationEnded();
  void settingsDialog();
  void downloadDialog();
  void premiumDialog();
  void uploadToAccount();
  // Command 32789, and timer 3 until the service has answered the message.
  void feedbackDialog();
  void feedbackTimer();
  void feedbackOutcome();
  void prompts();
  // Timer 8: the shutdown after transfers when it is due, the user idle
  // and nothing full-screen in front.
  void shutdownTimer();
  static UINT shutdownPeriod();
  // The update check and the package download (main_frame_updates.cpp):
  // timer 2 watches the check, 5 the download, 6 counts the minutes to
  // the periodic check.
  static constexpr UINT_PTR kCheckTimer = 2;
  static constexpr UINT_PTR kPackageTimer = 5;
  static constexpr UINT_PTR kMinuteTimer = 6;
  void startUpdates();
  void stopUpdates();
  void onUpdateTimer(UINT_PTR id);
  void beginUpdateCheck(bool automatic);
  void checkTimer();
  void checkEnded(bool popup);
  void showUpdateNotice(const UpdateNotice& notice);
  void startPackageDownload();
  void packageTimer();
  void packageArrived();
  void updateTaskbar();
  void focusNextPane(bool backwards);

  ClientCore& core_;
  std::u16string pending_;
  bool trayStart_ = false;
  int dpi_ = 96;

  SimpleToolbar toolbar_;
  Splitter outer_;   // everything above, the banner below
  Splitter main_;    // the transfers above, the local files and links below
  Splitter bottom_;  // the local files beside the links
  BorderWindow transfersPanel_;
  BorderWindow explorerPanel_;
  BorderWindow linksPanel_;
  PanelHeader bannerPlace_;
  UploadingView transfers_;
  LinksView links_;
  ExplorerView explorer_;

  TrayIcon tray_;
  PopupWindow popup_;
  std::unique_ptr<ClipboardWatcher> watcher_;
  TaskbarButton taskbar_;
  HACCEL accelerators_ = nullptr;
  HWND lastFocus_ = nullptr;

  bool errorFlags_[3] = {};  // messages 151, 152, 153 waiting for the foreground
  bool prompting_ = false;   // a question of timer 1 is open
  bool created_ = false;     // onCreate went through
  bool closing_ = false;
  bool feedbackSending_ = false;  // timer 3 waits for the outcome of a message
  bool shutdownOpen_ = false;     // the shutdown countdown is open
};

}  // namespace brevlin::ui
