#include "platform/socket_timeouts.h"

#include <winsock2.h>

namespace brevlin::platform {

bool setSendTimeout(TcpSocket& socket, uint32_t timeoutMs) {
  if (!socket.isOpen()) return false;
  DWORD ms = timeoutMs;  // Winsock takes milliseconds as a DWORD
  return setsockopt(static_cast<SOCKET>(socket.native()), SOL_SOCKET, SO_SNDTIMEO,
                    reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

}  // namespace brevlin::platform
