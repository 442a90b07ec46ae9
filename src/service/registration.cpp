#include "service/registration.h"

#include <vector>

#include "core/routines.h"
#include "core/text.h"
#include "platform/thread.h"
#include "service/service_form.h"
#include "service/service_poster.h"

namespace brevlin {

std::u16string fillOnce(const std::u16string& pattern, std::initializer_list<Placeholder> values) {
  std::vector<bool> used(values.size(), false);
  std::u16string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size()) {
      size_t k = 0;
      bool replaced = false;
      for (const Placeholder& p : values) {
        if (!used[k] && p.key == pattern[i + 1]) {
          used[k] = true;
          out += *p.value;
          ++i;
          replaced = true;
          break;
        }
        ++k;
      }
      if (replaced) continue;
    }
    out += pattern[i];
  }
  return out;
}

std::u16string registrationBody(const std::u16string& email, const std::u16string& project) {
  const std::u16string login = toUtf8Units(escapeFormValue(email));
  const std::u16string host = toUtf8Units(escapeFormValue(project));
  return fillOnce(u"action=USER_REGISTRATION&login=%l&project=%h", {{u'l', &login}, {u'h', &host}});
}

int32_t parseRegistrationAnswer(std::u16string answer, std::u16string& password) {
  const std::u16string head = asciiUpper(trim(takeToken(answer)));
  if (head == u"OK") {
    takeToken(answer);
    password = takeToken(answer);
    // Without a password the account cannot be used: its hash would be
    // that of nothing, and the user would be shown an empty password.
    if (!trim(password).empty()) return kRegistered;
    password.clear();
    return kRegistrationFailed;
  }
  if (head == u"NO") {
    const std::u16string why = asciiLower(trim(takeToken(answer)));
    if (why == u"already registered") return kAlreadyRegistered;
    if (why == u"bad email") return kBadEmail;
  }
  return kRegistrationFailed;
}

std::u16string registrationMessage(int32_t result, const std::u16string& email,
                                   const std::u16string& password, std::u16string (*text)(unsigned id)) {
  switch (result) {
    case kRegistered: return fillOnce(text(123), {{u'l', &email}, {u'p', &password}});
    case kAlreadyRegistered: return text(124);
    case kBadEmail: return text(125);
    default: return text(126);
  }
}

Registration::~Registration() {
  // The worker writes into this object: it must end first.
  while (!isFinished()) platform::sleepMs(10);
}

bool Registration::begin(const std::u16string& endpoint, const std::u16string& email,
                         const std::u16string& project) {
  if (!isFinished()) return false;
  endpoint_ = endpoint;
  email_ = email;
  project_ = project;
  password_.clear();
  result_ = kRegistrationFailed;
  return start();
}

void Registration::run() {
  ServicePoster poster(endpoint_);
  std::u16string answer;
  result_ = kRegistrationFailed;
  if (!poster.post(registrationBody(email_, project_), &answer)) return;
  result_ = parseRegistrationAnswer(answer, password_);
}

}  // namespace brevlin
