// Watches the clipboard for links: a thread of its own reads the clipboard
// whenever its content changes (the window passes the system's clipboard
// update on) and posts a message to the window for each new link to a file:
// a service page link or a link with a listed extension at once, any other
// link once a probe of the server finds a file behind it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/win32/handles.h"
#include "ui/frame_logic.h"

namespace brevlin::ui {

class ClipboardWatcher {
 public:
  // `serviceHosts`: string 101; `extensions`: string 135.
  ClipboardWatcher(std::u16string serviceHosts, std::u16string extensions);
  // Stops the thread (a probe in flight is aborted) and waits for it.
  ~ClipboardWatcher();
  ClipboardWatcher(const ClipboardWatcher&) = delete;
  ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

  void setTarget(HWND window, UINT message);
  // Starts the thread, which looks at the clipboard once at once; a running
  // watcher stays as it is.
  bool start();
  // Sets the stop flag and waits for the thread.
  void stop();
  bool running() const { return thread_.hasHandle(); }
  // The clipboard changed (WM_CLIPBOARDUPDATE): the thread looks again.
  void clipboardChanged();

 private:
  void run();
  void look();

  HWND window_ = nullptr;
  UINT message_ = 0;
  ClipboardLinkFilter filter_;  // the thread's own
  platform::win32::Handle wake_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> abort_{0};
  platform::StopSignal abortWake_;  // stopped with abort_: a silent server is left at once
  platform::Thread thread_;
};

}  // namespace brevlin::ui
