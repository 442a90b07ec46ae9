#include "app/headless_client.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <csignal>

#include "app/single_instance.h"
#include "core/config_store.h"
#include "core/resources.h"
#include "core/startup.h"
#include "core/text.h"
#include "download/download_network.h"
#include "framework/tick_timer.h"
#include "platform/file.h"

namespace brevlin {

namespace {

constexpr char16_t kConfigFile[] = u"config.ini";

volatile std::sig_atomic_t gStop = 0;

extern "C" void onStopSignal(int) { gStop = 1; }

// Notifications after which the queues are saved at the next save point.
bool changesQueues(int32_t code) {
  return code == 3 || code == 5 || code == 8 || code == 10 || code == 11 || code == 12;
}

// Refusals that the main window shows as messages 151, 152 and 153.
unsigned refusalMessage(int32_t code) {
  switch (code) {
    case 23: return 151;  // the service's limit
    case 24: return 152;  // the program is too old
    case 25: return 153;  // banned
    default: return 0;
  }
}

bool due(uint32_t now, uint32_t at) { return static_cast<int32_t>(at - now) <= 0; }

}  // namespace

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a signal wakes the wait at once. A second signal while
  // the client is stopping ends it the default way.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed pipe on standard output must not end the client unsaved.
  signal(SIGPIPE, SIG_IGN);
}

bool stopSignalled() { return gStop != 0; }

HeadlessClient::HeadlessClient(ConfigStore& store, TransferDisplay& display,
                               SingleInstance* instance, std::u16string languageNames,
                               ClientOptions options)
    : store_(store), display_(display), instance_(instance), options_(options) {
  settings_.languageNames = std::move(languageNames);
}

// The managers go first: dropping their items stops the running transfers
// and waits for their threads.
HeadlessClient::~HeadlessClient() { downloads_.reset(); }

void HeadlessClient::create() {
  loadSettings(store_, settings_);
  downloads_ = std::make_unique<DownloadNetwork>(store_, nullptr);
  // Identity take-over: "aid" never reaches the file again.
  std::u16string aid, pin;
  store_.getText(u"aid", aid);
  store_.remove(u"aid");
  store_.getText(u"pin", pin);
  downloads_->setIdentity(aid, pin);
  downloads_->loadQueue();
}

void HeadlessClient::processCommandLine(const std::u16string& text) {
  if (text.empty()) return;
  std::u16string current;
  platform::currentFolder(current);
  const CommandLineWork work =
      brevlin::processCommandLine(text, current, settings_.destdir, loadString(res::kServiceHosts),
                                  [](const std::u16string& path) { return platform::fileExists(path); });
  auto add = [&](const CommandLineDownload& d) {
    DownloadRequest request;
    request.link = d.link;
    request.dir = d.dir;
    request.fileId = d.fileId;
    request.isServiceLink = d.isServiceLink;
    const bool added = downloads_->addDownload(request);
    display_.message((added ? "Queued: " : "Already queued: ") + toUtf8(d.link) + " -> " +
                     toUtf8(d.dir));
  };
  for (const auto& d : work.links) add(d);
  for (const auto& d : work.queued) add(d);
  // Files to upload wait for the upload engine.
  for (const auto& f : work.files) display_.message("Uploads are not available yet: " + toUtf8(f));
}

void HeadlessClient::receive(const Notification& n) {
  if (changesQueues(n.code)) changed_ = true;
  if (const unsigned id = refusalMessage(n.code)) display_.message(toUtf8(loadString(id)));
  display_.receive(n);
}

void HeadlessClient::tickTransfers() {
  // The upload manager ticks here first once the upload engine exists.
  const size_t before = downloads_->count();
  downloads_->tick();
  // Items leave the queue only when removed; nobody removes one here, so an
  // item that left did not finish (a state without a rule).
  const size_t after = downloads_->count();
  if (after < before) removedUnfinished_ += before - after;
  ticked_ = true;
}

bool HeadlessClient::allDone(int& exitCode) {
  if (!ticked_) return false;
  bool paused = false;
  for (const auto& v : downloads_->views()) {
    if (v.finished) continue;
    if (!v.paused) return false;
    paused = true;
  }
  exitCode = paused || removedUnfinished_ > 0 ? kExitUnfinished : kExitOk;
  return true;
}

void HeadlessClient::saveEverything() {
  // The upload manager's digest cache and queue come first once it exists.
  downloads_->saveQueue();
  saveSettings(store_, settings_);
  store_.save(kConfigFile);  // a failed save is tried again at the next save point
}

void HeadlessClient::waitForWork(uint32_t ms) {
  pollfd p{instance_ ? instance_->listenHandle() : -1, POLLIN, 0};
  const int r = ::poll(&p, 1, static_cast<int>(ms));
  if (r > 0 && (p.revents & POLLIN)) {
    instance_->serve([&](const std::u16string& text) {
      display_.message(text.empty() ? std::string("Another start found this client running")
                                    : "Handed over: " + toUtf8(text));
      processCommandLine(text);
    });
  }
}

int HeadlessClient::run(const std::u16string& pendingCommandLine) {
  create();
  processCommandLine(pendingCommandLine);
  int exitCode = kExitOk;
  uint32_t now = currentTick();
  uint32_t nextTick = now + options_.tickMs;
  uint32_t nextSave = now + options_.saveMs;
  for (;;) {
    if (stopRequested_ || stopSignalled()) {
      if (options_.untilDone) exitCode = kExitInterrupted;
      break;
    }
    now = currentTick();
    if (due(now, nextTick)) {
      tickTransfers();
      display_.refresh(now);
      nextTick += options_.tickMs;
      if (due(now, nextTick)) nextTick = now + options_.tickMs;  // fell behind
      if (options_.untilDone && allDone(exitCode)) break;
    }
    if (due(now, nextSave)) {
      nextSave += options_.saveMs;
      if (due(now, nextSave)) nextSave = now + options_.saveMs;
      if (changed_) {
        changed_ = false;
        saveEverything();
      }
    }
    now = currentTick();
    const uint32_t untilTick = due(now, nextTick) ? 0 : nextTick - now;
    const uint32_t untilSave = due(now, nextSave) ? 0 : nextSave - now;
    waitForWork(std::min(untilTick, untilSave));
  }
  // As the window's destruction does: everything into the store and the file.
  saveEverything();
  return exitCode;
}

}  // namespace brevlin
