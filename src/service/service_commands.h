// The service commands of the download-side factory, by state code.
#pragma once

#include <cstdint>

#include "service/link_commands.h"
#include "service/upload_server_commands.h"

namespace brevlin {

// 1 HttpGetPassword, 2 HttpGetFtpList (upload groups), 4 HttpGetDirectLink,
// 6 HttpGetLinkFromId; null for any other code. Unbound and unowned.
HttpCommand* newServiceCommand(int32_t code);

}  // namespace brevlin
