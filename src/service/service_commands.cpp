#include "service/service_commands.h"

namespace brevlin {

HttpCommand* newServiceCommand(int32_t code) {
  switch (code) {
    case 1: return new HttpGetPassword;
    case 2: return new HttpGetFtpList;
    case 4: return new HttpGetDirectLink;
    case 6: return new HttpGetLinkFromId;
    default: return nullptr;
  }
}

}  // namespace brevlin
