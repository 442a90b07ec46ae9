// The system's half of the sockets, one small call each, for the portable
// half in socket.cpp: posix/socket_posix.cpp and win32/socket_win32.cpp give
// them. Only the platform layer includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace brevlin::platform::socket_system {

// The process-wide start (WSAStartup; POSIX ignores SIGPIPE). Called once.
bool startup();
// The first IPv4 address the system's resolver gives for `host`, dotted.
bool lookupIPv4(const std::string& host, std::string& dotted);

// A new IPv4 stream socket, not inherited by child processes; kNoSocket
// when the system refuses.
NativeSocket openStream();
void close(NativeSocket s);
// The next close resets the connection (SO_LINGER with time 0).
void lingerNone(NativeSocket s);
bool setBlocking(NativeSocket s, bool blocking);

enum class Connecting { kConnected, kRefused, kPending, kFailed };
// Makes `s` non-blocking and starts connecting to dotted:port.
Connecting startConnect(NativeSocket s, const std::string& dotted, uint16_t port);
// After the wait for a pending connect: the socket's own error as a result
// (Ok when none). `failedSeen`: the wait reported the connect as failed.
ConnectResult connectOutcome(NativeSocket s, bool failedSeen);

enum class Waited { kReady, kTimedOut, kFailed, kError, kStopped };
// Waits until `s` is readable (or writable, for `forWrite`) or `stop` is
// stopped. kFailed: a connect that failed while waited for (Windows).
Waited waitFor(NativeSocket s, bool forWrite, uint32_t timeoutMs, StopSignal* stop);

// One send of at most n bytes: the count sent (0: nothing moved), -1 an
// error, kWouldBlock when a non-blocking send finds no room.
inline constexpr int64_t kWouldBlock = -2;
int64_t sendSome(NativeSocket s, const char* data, size_t n, bool nonBlocking);
// Around the sends of a timed sendAll: the socket does not block meanwhile.
bool beginNonBlockingSends(NativeSocket s);
bool endNonBlockingSends(NativeSocket s);

// Binds to dotted:port (0: a free one) and listens; a test server's port is
// its own (SO_EXCLUSIVEADDRUSE) on Windows, reusable at once on POSIX.
bool listenOn(NativeSocket s, const std::string& dotted, uint16_t port, int backlog);
// The next connection waiting on a listening socket; kNoSocket for none.
NativeSocket acceptOne(NativeSocket s);

// The stop signal's wake-up: made, woken, drained, closed.
void makeWake(NativeSocket (&wake)[2]);
void wake(NativeSocket (&wake)[2]);
void drainWake(NativeSocket (&wake)[2]);
void closeWake(NativeSocket (&wake)[2]);

}  // namespace brevlin::platform::socket_system
