#include "service/upload_server_commands.h"

#include <vector>

#include "core/text.h"
#include "service/ftp_server_list.h"
#include "service/service_form.h"

namespace brevlin {

void HttpGetPassword::addFields(std::u16string& form) { appendPair(form, u"action", u"FTP_PASS"); }

bool HttpGetPassword::parseOk(std::u16string rest) {
  std::u16string user = takeToken(rest);
  std::u16string password = takeToken(rest);
  const bool usable = !user.empty() && !password.empty() && rest.empty();
  if (output) {
    if (usable)
      output->setLogin(std::move(user), std::move(password));
    else
      output->setLogin(u"", u"");
  }
  return usable && output;
}

void HttpGetPassword::parseNo(std::u16string) { result = kServiceRefused; }

void HttpGetFtpList::addFields(std::u16string& form) { appendPair(form, u"action", u"FTP_LIST"); }

bool HttpGetFtpList::parseOk(std::u16string rest) {
  std::vector<std::u16string> names;
  std::u16string token = takeToken(rest);
  bool usable = true;
  for (;;) {
    std::u16string name = trim(token);
    if (name.empty()) {
      usable = false;
      break;
    }
    names.push_back(std::move(name));
    token = takeToken(rest);
    if (token.empty()) break;  // the end of the answer
  }
  if (!usable) names.clear();
  if (output) output->setAvailable(std::move(names));
  return usable && output;
}

void HttpGetFtpList::parseNo(std::u16string) { result = kServiceRefused; }

}  // namespace brevlin
