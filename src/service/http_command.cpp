#include "service/http_command.h"

#include "core/text.h"
#include "framework/work_record.h"
#include "net/result_names.h"
#include "service/service_account.h"
#include "service/service_form.h"
#include "service/service_poster.h"

namespace brevlin {

void HttpTimedState::run() {
  if (pollCount == 0 && progress && statusTextId != 0) {
    progress->setStatusText(loadResourceString(statusTextId));
    progress->setProgressText(u"");
  }
  if (timer.expired()) result = expiryResult;
  ++pollCount;
}

void HttpCommand::run() {
  form_.clear();
  answer_.clear();
  // Without an account the command has nowhere to post.
  static const ServiceAccount kNoAccount;
  const ServiceAccount& acc = account ? *account : kNoAccount;
  appendPair(form_, u"login", acc.login);
  appendPair(form_, u"pass", acc.pass);
  appendPair(form_, u"project", acc.project);
  addFields(form_);

  ServicePoster poster(acc.endpoint);
  poster.setAbortFlag(&stopRequested, &stopSignal);
  const bool answered = poster.post(form_, &answer_);
  postResult_ = poster.lastResult();
  if (!answered) {
    result = kServiceNoAnswer;
    logWork(WorkRecord(kWorkFailConnect).set(kFieldRequest, form_).set(kFieldServer, poster.dump()));
    return;
  }

  std::u16string rest = answer_;
  const std::u16string head = asciiUpper(trim(takeToken(rest)));
  if (head == u"OK") {
    if (parseOk(rest)) {
      result = kServiceDone;
      return;
    }
    result = kServiceBadAnswer;
    logWork(WorkRecord(kWorkFatal)
                .set(kFieldRequest, form_)
                .set(kFieldAnswer, answer_)
                .set(kFieldServer, poster.dump()));
    return;
  }
  if (head == u"NO") {
    parseNo(rest);
    // A parseNo that forgot its code must not leave the command running.
    if (result == 0) result = kServiceBadAnswer;
    return;
  }
  result = kServiceBadAnswer;
  logWork(WorkRecord(kWorkError)
              .set(kFieldRequest, form_)
              .set(kFieldAnswer, answer_)
              .set(kFieldServer, poster.dump()));
}

std::u16string HttpCommand::failureDetail() const {
  if (result.load() == kServiceNoAnswer)
    return u"no answer from the service (" + httpResultName(postResult_) + u")";
  std::u16string shown = answer_.substr(0, 160);
  for (char16_t& c : shown)
    if (c < 0x20) c = u' ';
  return shown.empty() ? std::u16string() : u"service answered \"" + shown + u"\"";
}

}  // namespace brevlin
