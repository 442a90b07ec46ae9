#include "app/headless_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <utility>
#include <vector>

#include "app/single_instance.h"
#include "core/text.h"
#include "framework/tick_timer.h"
#include "platform/folders.h"

namespace brevlin {

namespace {

volatile std::sig_atomic_t gStop = 0;

extern "C" void onStopSignal(int) { gStop = 1; }

bool due(uint32_t now, uint32_t at) { return static_cast<int32_t>(at - now) <= 0; }

// The next time of a periodic timer after it fired at `now`.
uint32_t next(uint32_t at, uint32_t now, uint32_t period) {
  at += period;
  return due(now, at) ? now + period : at;  // fell behind
}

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

HeadlessClient::HeadlessClient(ClientCore& core, TransferDisplay& display, SingleInstance* instance,
                               ClientOptions options)
    : core_(core), display_(display), instance_(instance), options_(options) {
  if (::pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe_[0] = wakePipe_[1] = -1;
}

HeadlessClient::~HeadlessClient() {
  for (int& fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

void HeadlessClient::wakeUp() {
  if (wakePipe_[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t w = ::write(wakePipe_[1], &byte, 1);  // a full pipe wakes anyway
}

void HeadlessClient::report(const CoreReport& r) { display_.message(reportText(r)); }

bool HeadlessClient::finished(int& exitCode) const {
  switch (core_.transfersState()) {
    case TransfersState::kRunning: return false;
    case TransfersState::kFinished: exitCode = kExitOk; return true;
    case TransfersState::kUnfinished: exitCode = kExitUnfinished; return true;
  }
  return false;
}

void HeadlessClient::waitForWork(uint32_t ms) {
  // The wake-up pipe, the hand-over socket and every hand-over still coming
  // in or going out: a peer that trickles its record never holds the loop.
  std::vector<pollfd> p = {{wakePipe_[0], POLLIN, 0}};
  std::vector<std::pair<int, short>> peers;
  if (instance_) {
    p.push_back({instance_->listenHandle(), POLLIN, 0});
    instance_->peerHandles(peers);
    for (const auto& [fd, events] : peers) p.push_back({fd, events, 0});
    const int deadline = instance_->nextDeadlineMs();
    if (deadline >= 0) ms = std::min(ms, static_cast<uint32_t>(deadline));
  }
  const int r = ::poll(p.data(), p.size(), static_cast<int>(ms));
  if (r < 0) return;
  if (p[0].revents & POLLIN) {
    char drain[64];
    while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
    }
    core_.advance();
    display_.refresh(currentTick());
    woken_ = true;
  }
  bool handOvers = instance_ && instance_->nextDeadlineMs() == 0;
  for (size_t i = 1; i < p.size(); ++i) handOvers = handOvers || p[i].revents != 0;
  if (!handOvers) return;
  instance_->serve(
      [&](const std::u16string& text) {
        display_.message(text.empty() ? std::string("Another start found this client running")
                                      : "Handed over: " + toUtf8(text));
        core_.processCommandLine(text);
      },
      [&](const std::vector<std::u16string>& fields, std::u16string& reply) {
        const int status = core_.answerRequest(fields, reply);
        display_.message(toUtf8(reply));
        return status;
      });
}

int HeadlessClient::run(const std::u16string& pendingCommandLine) {
  core_.create(pendingCommandLine, options_.trace);
  if (core_.trace().isOpen()) display_.message("Developer trace: " + toUtf8(core_.trace().path()));
  for (const auto& fields : startRequests_) {
    std::u16string reply;
    core_.answerRequest(fields, reply);
    display_.message(toUtf8(reply));
  }
  startRequests_.clear();
  int exitCode = kExitOk;
  uint32_t now = currentTick();
  uint32_t nextTick = now + options_.tickMs;
  uint32_t nextSave = now + options_.saveMs;
  uint32_t nextFlush = now + ClientCore::kWorkLogMs;
  for (;;) {
    if (stopSignalled()) {
      if (options_.untilDone) exitCode = kExitInterrupted;
      break;
    }
    now = currentTick();
    if (due(now, nextTick)) {
      core_.tick();
      display_.refresh(now);
      nextTick = next(nextTick, now, options_.tickMs);
      if (options_.untilDone && finished(exitCode)) break;
    }
    if (due(now, nextSave)) {
      nextSave = next(nextSave, now, options_.saveMs);
      core_.saveIfChanged();
    }
    if (due(now, nextFlush)) {
      nextFlush = next(nextFlush, now, ClientCore::kWorkLogMs);
      core_.flushWorkLog();
    }
    now = currentTick();
    uint32_t wait = due(now, nextTick) ? 0 : nextTick - now;
    wait = std::min(wait, due(now, nextSave) ? 0 : nextSave - now);
    waitForWork(wait);
    // A transfer that finished between two ticks ends the run at once.
    if (woken_) {
      woken_ = false;
      if (options_.untilDone && finished(exitCode)) break;
    }
  }
  // As the window's destruction does: the last statistics, then everything
  // into the store and the file.
  core_.reports().flushAtEnd();
  if (!core_.saveEverything()) {
    std::u16string folder;
    core_.store().storeFolder(folder);
    display_.message("The configuration could not be saved: " +
                     toUtf8(platform::withTrailingSeparator(folder) + ClientCore::kConfigFile));
    exitCode = kExitNotSaved;
  }
  // The transfers stop while this shell still takes their last wake-ups.
  core_.close();
  return exitCode;
}

}  // namespace brevlin
