// The update check and the package download, as the shell's timers see
// them: the checker and the downloader work on threads of their own, the
// shell polls them (timers 2 and 5), and these calls decide what it shows.
// One instance, owned by the client core (ClientCore::updates()); every
// call comes on the shell's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brevlin {

class ClientCore;
struct VersionAnswer;

// What the shell shows after a call.
struct UpdateNotice {
  enum Kind : int32_t {
    kNothing = 0,
    kBusy,          // a package download runs: string 131 unformatted, information icon
    kDownloadNow,   // "autoupdate" is set: start the download (message 1030), no question
    kOffer,         // a newer version: string 131 in a yes/no box, or string 141 as the popup
    kLatest,        // no newer version (asked from the menu): string 113, information icon
    kFailed,        // the check failed (asked from the menu): string 114, error icon
  };
  Kind kind = kNothing;
  bool popup = false;      // as the notification popup rather than a message box
  std::u16string version;  // kOffer: the offered version
};

class ClientUpdates {
 public:
  explicit ClientUpdates(ClientCore& core);
  // Stops a running check or download and waits for it.
  ~ClientUpdates();
  ClientUpdates(const ClientUpdates&) = delete;
  ClientUpdates& operator=(const ClientUpdates&) = delete;

  // Creation and timer 6 (automatic), menu 32785 and the tray (not): kBusy
  // while a package download runs (nothing starts), otherwise kNothing and
  // the check runs (the shell starts timer 2). A check already running is
  // not started twice; the flag replaces the old one.
  UpdateNotice beginCheck(bool automatic);
  // Timer 2: the check has ended.
  bool checkEnded();
  // Message 1026, once the check has ended; `popup` is wParam (the window
  // was in the background).
  UpdateNotice checkFinished(bool popup);
  // Timer 6 (every minute): true when the periodic check is due; the shell
  // then calls beginCheck(true).
  bool minuteTick();

  // Message 1030: "autoupdate" becomes 1 and the package download starts
  // (the shell starts timer 5). False when it could not start.
  bool beginDownload();
  // Timer 5: the download has ended.
  bool downloadEnded();
  // Message 1029, once the download has ended: true when the package
  // arrived whole (its announced length, within the cap) and passed the
  // updater's own signature and digest checks; "autoupdate" is then 0 and
  // the shell asks string 132. False: nothing is shown and "autoupdate"
  // stays as it was.
  bool packageReady();
  // Yes to string 132: starts the updater by its full path in the program
  // folder. True only when it started; the shell then closes the window,
  // otherwise it says so and keeps running.
  bool startUpdater();

  // Where the package goes: the temporary folder and "brevlin.bvd".
  std::u16string packagePath() const;

  // The last check's answer (the version, the package and the result),
  // once it has ended.
  const VersionAnswer& answer() const;
  // Waits until a running check and download have ended.
  void waitForWorkers();

 private:
  struct State;
  ClientCore& core_;
  std::unique_ptr<State> state_;
};

}  // namespace brevlin
