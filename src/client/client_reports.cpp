#include "client/client_reports.h"

#include "client/client_core.h"

namespace brevlin {

struct ClientReports::State {};

ClientReports::ClientReports(ClientCore& core) : core_(core), state_(std::make_unique<State>()) {}
ClientReports::~ClientReports() = default;

void ClientReports::started() {}
void ClientReports::checkReports() {}
FeedbackDraft ClientReports::feedbackDraft() const { return {}; }
bool ClientReports::sendFeedback(const std::u16string& author, const std::u16string& subject,
                                 const std::u16string& body, bool attachSystem) {
  (void)author;
  (void)subject;
  (void)body;
  (void)attachSystem;
  return false;
}
bool ClientReports::feedbackEnded() { return true; }
bool ClientReports::feedbackSent() const { return false; }
void ClientReports::flush() { core_.flushWorkLog(); }
void ClientReports::flushAtEnd() { core_.flushWorkLog(); }

}  // namespace brevlin
