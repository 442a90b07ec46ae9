#include "client/client_reports.h"

#include "channels/reports.h"
#include "client/client_core.h"
#include "core/resources.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/sysinfo.h"

namespace brevlin {

struct ClientReports::State {
  FeedbackStart start;
  FeedbackUpdate update;
  ReportsChecker checker;
  FeedbackSender sender;
  bool sending = false;  // handed over, its end not yet seen
  bool sent = false;     // the outcome of the last send that ended
  std::u16string typed;  // the body of the send under way, as typed
  std::u16string kept;   // the body of a send that failed
  uint32_t endWaitMs = kEndWaitMs;
};

ClientReports::ClientReports(ClientCore& core) : core_(core), state_(std::make_unique<State>()) {}

// The workers stop a post that waits for its answer and join as they go.
ClientReports::~ClientReports() = default;

void ClientReports::started() {
  State& s = *state_;
  s.start.start(loadString(res::kStartReportUrl), core_.aid(), core_.pin());
  std::u16string temp;
  if (platform::tempFolder(temp))
    s.update.start(loadString(res::kUpdateReportUrl), core_.aid(), core_.pin(), temp);
  if (core_.settings().reports != 0) checkReports();
}

void ClientReports::checkReports() {
  ReportsChecker& checker = state_->checker;
  if (checker.allowed()) return;
  checker.start(loadString(res::kReportsCheckUrl), core_.aid());
}

bool ClientReports::reportsAllowed() const { return state_->checker.allowed(); }

void ClientReports::joinReports() {
  state_->start.join();
  state_->update.join();
  state_->checker.join();
  state_->sender.join();
}

// ---- Feedback ------------------------------------------------------------------

FeedbackDraft ClientReports::feedbackDraft() const {
  FeedbackDraft draft;
  core_.store().getText(u"ffrom", draft.author);
  core_.store().getText(u"fsubject", draft.subject);
  draft.body = state_->kept;
  return draft;
}

bool ClientReports::sendFeedback(const std::u16string& author, const std::u16string& subject,
                                 const std::u16string& body, bool attachSystem) {
  State& s = *state_;
  if (!s.sender.isFinished()) return false;
  feedbackEnded();  // the outcome of a send that ended unseen
  core_.store().setText(u"ffrom", oneLine(author));
  core_.store().setText(u"fsubject", oneLine(subject));
  core_.saveConfig();
  core_.deliver();
  const std::u16string system = attachSystem ? platform::windowsVersionText() : std::u16string();
  if (!s.sender.start(loadString(res::kFeedbackUrl), core_.aid(), author, subject,
                      feedbackMessage(body, system)))
    return false;
  s.sending = true;
  s.typed = body;
  return true;
}

bool ClientReports::feedbackEnded() {
  State& s = *state_;
  if (!s.sender.isFinished()) return false;
  if (s.sending) {
    s.sending = false;
    s.sent = s.sender.sent();
    // A message that did not arrive opens the dialog again.
    s.kept = s.sent ? std::u16string() : s.typed;
    s.typed.clear();
  }
  return true;
}

bool ClientReports::feedbackSent() const { return state_->sent; }

// ---- Work statistics -----------------------------------------------------------

void ClientReports::flush() {
  WorkStatsLog& log = core_.workLog();
  // Nothing leaves without the user's consent and the service's yes;
  // until then each flush drops what was collected.
  if (core_.settings().reports != 1 || !state_->checker.allowed()) {
    log.discardAll();
    return;
  }
  log.startSend(loadString(res::kStatisticsUrl));
}

void ClientReports::flushAtEnd() {
  WorkStatsLog& log = core_.workLog();
  const uint32_t begun = platform::tickCount();
  const uint32_t wait = state_->endWaitMs;
  // A send under way ends first, then what was collected since goes.
  if (log.waitSent(wait)) {
    flush();
    const uint32_t spent = platform::tickCount() - begun;
    if (spent < wait) log.waitSent(wait - spent);
  }
  // Past the bound a send that still waits for its answer is stopped.
  log.stopSending();
}

void ClientReports::setEndWait(uint32_t ms) { state_->endWaitMs = ms; }

}  // namespace brevlin
