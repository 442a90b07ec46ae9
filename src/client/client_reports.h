// The reports that go from the client to the service's web host: the start
// and update reports, the user's feedback and the work statistics. One
// instance, owned by the client core (ClientCore::reports()); every call
// comes on the shell's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brevlin {

class ClientCore;

// What the feedback dialog opens with.
struct FeedbackDraft {
  std::u16string author;   // "ffrom"
  std::u16string subject;  // "fsubject"
  std::u16string body;     // the text of a send that failed, else empty
};

class ClientReports {
 public:
  // How long the window's end waits for the last statistics send.
  static constexpr uint32_t kEndWaitMs = 3000;

  explicit ClientReports(ClientCore& core);
  // Joins every report thread; a send still waiting for its answer is
  // stopped first, so no thread outlives the core.
  ~ClientReports();
  ClientReports(const ClientReports&) = delete;
  ClientReports& operator=(const ClientReports&) = delete;

  // The main window's creation: the start report, the update report (from
  // "brevlin.old", which is always deleted) and the reports check.
  void started();
  // The settings were confirmed with "reports" not 0: the reports check
  // runs again unless the service already said yes.
  void checkReports();

  // ---- Feedback ----
  FeedbackDraft feedbackDraft() const;
  // The dialog's OK: "ffrom" and "fsubject" stored, the message (the body
  // as typed; folded, with the Windows version text when `attachSystem`, and
  // the signature) handed to the sender. False while one is still being
  // sent: nothing is handed over and the shell says so.
  bool sendFeedback(const std::u16string& author, const std::u16string& subject, const std::u16string& body,
                    bool attachSystem);
  // Timer 3: the send has ended.
  bool feedbackEnded();
  // Once it has ended: true when the service answered (string 146), false
  // when the send failed (the body is kept for the next opening).
  bool feedbackSent() const;

  // ---- Work statistics ----
  // Timer 9: with the user's consent and the service's yes the collected
  // lines are sent, otherwise dropped.
  void flush();
  // The window's end: the last flush, waited for a bounded time and joined.
  void flushAtEnd();

  // The service said yes to the statistics of this installation.
  bool reportsAllowed() const;
  // Waits for the start and update reports, the reports check and a
  // feedback send to end (tests; the shell polls instead).
  void joinReports();
  // Tests: the end's wait, instead of kEndWaitMs.
  void setEndWait(uint32_t ms);

 private:
  struct State;
  ClientCore& core_;
  std::unique_ptr<State> state_;
};

}  // namespace brevlin
