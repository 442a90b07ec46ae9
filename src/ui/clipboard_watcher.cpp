#include "ui/clipboard_watcher.h"

#include "client/link_probe.h"
#include "platform/clipboard.h"

namespace brevlin::ui {

namespace {

// Another program may hold the clipboard open for a moment (the one that
// just wrote it, or the system turning its text into other formats).
constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenRetryMs = 50;

}  // namespace

ClipboardWatcher::ClipboardWatcher(std::u16string serviceHosts, std::u16string extensions)
    : filter_(std::move(serviceHosts), std::move(extensions)),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

ClipboardWatcher::~ClipboardWatcher() { stop(); }

void ClipboardWatcher::setTarget(HWND window, UINT message) {
  window_ = window;
  message_ = message;
}

bool ClipboardWatcher::start() {
  if (thread_.hasHandle()) {
    if (!thread_.isFinished()) return true;
    thread_.join();
  }
  if (!wake_) return false;
  stop_ = false;
  abort_ = 0;
  abortWake_.reset();
  // The first look is at what the clipboard holds now.
  SetEvent(wake_.get());
  return thread_.start([this] { run(); });
}

void ClipboardWatcher::stop() {
  if (!thread_.hasHandle()) return;
  stop_ = true;
  abort_ = 1;
  abortWake_.stop();
  SetEvent(wake_.get());
  thread_.join();
}

void ClipboardWatcher::clipboardChanged() {
  if (wake_) SetEvent(wake_.get());
}

void ClipboardWatcher::run() {
  while (WaitForSingleObject(wake_.get(), INFINITE) == WAIT_OBJECT_0 && !stop_) look();
}

void ClipboardWatcher::look() {
  std::u16string text;
  // No text: nothing to look at. The clipboard in use by another program:
  // a few more tries, then this change is passed over.
  for (int attempt = 0;; ++attempt) {
    if (!IsClipboardFormatAvailable(CF_TEXT) && !IsClipboardFormatAvailable(CF_UNICODETEXT)) return;
    if (platform::clipboardText(nullptr, text)) break;
    if (attempt + 1 >= kOpenAttempts) return;
    // A newer change only means that the next read sees it.
    WaitForSingleObject(wake_.get(), kOpenRetryMs);
    if (stop_) return;
  }
  std::u16string link;
  switch (filter_.check(text, link)) {
    case ClipboardLinkFilter::kIgnore: return;
    case ClipboardLinkFilter::kNotify: break;
    case ClipboardLinkFilter::kProbe: {
      // A link of unknown kind is worth a notice when the server answers
      // with something that is not a page.
      if (!linkLeadsToFile(link, &abort_, &abortWake_) || stop_) return;
      break;
    }
  }
  if (window_) PostMessageW(window_, message_, 0, 0);
}

}  // namespace brevlin::ui
