// The upload group's two questions to the service: the FTP login that the
// service assigned to the account (FTP_PASS) and the FTP servers that take
// uploads (FTP_LIST). Both write into the group's FtpServerList (`output`).
#pragma once

#include <string>

#include "service/http_command.h"

namespace brevlin {

// OK,user,password (a trailing comma allowed); anything else empties both.
// "NO" gives 3.
class HttpGetPassword : public HttpCommand {
 public:
  void addFields(std::u16string& form) override;
  bool parseOk(std::u16string rest) override;
  void parseNo(std::u16string rest) override;
};

// OK,server,server,...; a blank server rejects the whole list, which is then
// left empty. "NO" gives 3.
class HttpGetFtpList : public HttpCommand {
 public:
  void addFields(std::u16string& form) override;
  bool parseOk(std::u16string rest) override;
  void parseNo(std::u16string rest) override;
};

}  // namespace brevlin
