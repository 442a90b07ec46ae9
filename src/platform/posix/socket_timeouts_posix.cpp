#include "platform/socket_timeouts.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace brevlin::platform {

bool setSendTimeout(TcpSocket& socket, uint32_t timeoutMs) {
  if (!socket.isOpen()) return false;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
  return setsockopt(socket.native(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace brevlin::platform
