// IPv4 TCP sockets and name lookup for the protocol clients and the test
// servers. Blocking sockets with explicit waits; connect is non-blocking with
// a time limit. A StopSignal given to a wait lets another thread end it at
// once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace brevlin::platform {

#ifdef _WIN32
using NativeSocket = uintptr_t;                                        // SOCKET
inline constexpr NativeSocket kNoSocket = ~static_cast<uintptr_t>(0);  // INVALID_SOCKET
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// Starts the socket library once per process (WSAStartup on Windows; POSIX
// also ignores SIGPIPE here). Safe to call from any thread, any number of times.
bool netInit();

// True for a dotted IPv4 literal a.b.c.d (each part 0-255).
bool isDottedIPv4(const std::string& text);
// Resolves a host name (or literal) to a dotted IPv4 address.
bool resolveIPv4(const std::string& host, std::string& dotted);

enum class ConnectResult { Ok, Timeout, Refused, Failed, Stopped };
enum class WaitResult { Ready, Timeout, Error, Stopped };

// Ends the socket waits of another thread: once stop() is called, every
// wait given this signal (connect, waitReadable, sendAll) ends at once with
// Stopped, whatever the peer does, until reset(). The wake-up is an event
// the waits watch beside their socket (a pipe on POSIX, a loopback datagram
// socket on Windows), made at the first wait; the sockets themselves are
// never touched from the stopping thread.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Any thread, any number of times.
  void stop();
  // Back to running; called while no wait uses the signal.
  void reset();
  bool stopped() const { return stopped_.load(); }

  // For the socket waits: the handle to watch for reading beside the socket,
  // made when there is none yet. False when already stopped. A signal whose
  // handle cannot be made gives the invalid handle: the wait then runs its
  // time, and the stop is seen after it.
  bool watch(NativeSocket& handle);

 private:
  void drain();

  std::mutex lock_;
  std::atomic<bool> stopped_{false};
  NativeSocket wake_[2];  // POSIX: the pipe's read and write ends; Windows: one socket
};

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;

  // Creates an IPv4 stream socket; false when the system refuses.
  bool create();
  bool isOpen() const;
  void close();
  // Closes so that the peer sees a reset (SO_LINGER with time 0).
  void closeWithReset();

  // Non-blocking connect to a dotted address, waiting at most timeoutMs
  // (or until `stop` is stopped); the socket is blocking again afterwards.
  ConnectResult connect(const std::string& dottedAddress, uint16_t port, uint32_t timeoutMs,
                        StopSignal* stop = nullptr);

  // Sends every byte; false on any failure.
  bool sendAll(const void* data, size_t n);
  // The same, but a wait for room in the send buffer ends after timeoutMs
  // without a byte moving (Timeout) or at a stop (Stopped).
  WaitResult sendAll(const void* data, size_t n, uint32_t timeoutMs, StopSignal* stop);
  // Waits until data (or the end of the stream) can be read.
  WaitResult waitReadable(uint32_t timeoutMs, StopSignal* stop = nullptr);
  // Reads what is there, at most n bytes: >0 count, 0 the peer closed, -1 error.
  int64_t receive(void* buffer, size_t n);
  // Ends the sending direction (the peer reads end of stream).
  void shutdownSend();

  // Server side: bind to address:port (port 0 picks a free one) and listen.
  bool listen(const std::string& dottedAddress, uint16_t port, int backlog = 8);
  uint16_t localPort() const;
  // Waits at most timeoutMs for a connection; false on time-out or error.
  bool accept(TcpSocket& out, uint32_t timeoutMs);

  NativeSocket native() const { return handle_; }

 private:
  explicit TcpSocket(NativeSocket handle) : handle_(handle) {}
  NativeSocket handle_ = kNoSocket;
};

}  // namespace brevlin::platform
