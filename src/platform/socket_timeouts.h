// Send time-outs for the blocking sockets of the protocol clients: a send
// that cannot move any byte for this long fails instead of blocking forever
// (a server that stops reading a data connection).
#pragma once

#include <cstdint>

#include "platform/socket.h"

namespace brevlin::platform {

// False when the socket is not open or the system refuses the setting.
bool setSendTimeout(TcpSocket& socket, uint32_t timeoutMs);

}  // namespace brevlin::platform
