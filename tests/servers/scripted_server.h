// A raw-socket server on loopback (127.0.0.1 unless told) for protocol tests: it records every
// request byte for byte and answers each connection with a script of steps
// (send bytes, pause, stay silent, reset). Runs in-process on its own thread,
// so it works for the Windows test program under Wine as well.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace brevlin::test {

struct ServerStep {
  enum Kind { Send, Pause, Silence, Reset };
  Kind kind = Send;
  std::string bytes;  // Send
  uint32_t ms = 0;    // Pause
};

ServerStep send(std::string bytes);
ServerStep pause(uint32_t ms);
// Sends nothing more until the client gives up (or the server stops).
ServerStep silence();
// Ends the connection with a reset instead of a normal close.
ServerStep reset();

class ScriptedServer {
 public:
  // The script every connection gets; after its last step the connection is
  // closed normally (unless the script reset it).
  explicit ScriptedServer(std::vector<ServerStep> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Listens on the address and port (0: a free one); false when it cannot.
  bool start(const std::string& address = "127.0.0.1", uint16_t port = 0);
  void stop();
  uint16_t port() const { return port_; }
  // "http://ADDRESS:PORT" + path
  std::u16string url(const std::string& path = "/") const;
  // Every request received so far (head and any body), in order.
  std::vector<std::string> requests() const;
  // Waits until n connections were answered completely.
  bool waitServed(size_t n, uint32_t timeoutMs = 5000) const;

 private:
  void serve();
  void answer(platform::TcpSocket& client);
  std::string readRequest(platform::TcpSocket& client);

  std::vector<ServerStep> script_;
  std::string address_;
  platform::TcpSocket listener_;
  platform::Thread thread_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  platform::StopSignal stopSignal_;  // stopped with stopping_
  mutable platform::Lock lock_;
  std::vector<std::string> requests_;
  size_t served_ = 0;
};

// A full answer with a Content-Length.
std::string httpAnswer(const std::string& statusLine, const std::string& body,
                       const std::string& extraHeaders = "");

}  // namespace brevlin::test
