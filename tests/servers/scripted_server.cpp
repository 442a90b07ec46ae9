#include "servers/scripted_server.h"

#include "core/text.h"
#include "platform/socket_timeouts.h"

namespace brevlin::test {

ServerStep send(std::string bytes) {
  ServerStep s;
  s.kind = ServerStep::Send;
  s.bytes = std::move(bytes);
  return s;
}

ServerStep pause(uint32_t ms) {
  ServerStep s;
  s.kind = ServerStep::Pause;
  s.ms = ms;
  return s;
}

ServerStep silence() {
  ServerStep s;
  s.kind = ServerStep::Silence;
  return s;
}

ServerStep reset() {
  ServerStep s;
  s.kind = ServerStep::Reset;
  return s;
}

std::string httpAnswer(const std::string& statusLine, const std::string& body,
                       const std::string& extraHeaders) {
  return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" +
         body;
}

ScriptedServer::ScriptedServer(std::vector<ServerStep> script) : script_(std::move(script)) {}

ScriptedServer::~ScriptedServer() { stop(); }

bool ScriptedServer::start(const std::string& address, uint16_t port) {
  address_ = address;
  if (!listener_.create() || !listener_.listen(address, port)) return false;
  port_ = listener_.localPort();
  return thread_.start([this] { serve(); });
}

void ScriptedServer::stop() {
  stopping_ = true;
  // Wakes a send to a client that left without reading (Wine does not
  // always fail it).
  stopSignal_.stop();
  thread_.join();
  listener_.close();
}

std::u16string ScriptedServer::url(const std::string& path) const {
  return u"http://" + fromLatin1(address_) + u":" + decimal(port_) + fromLatin1(path);
}

std::vector<std::string> ScriptedServer::requests() const {
  platform::LockGuard guard(lock_);
  return requests_;
}

bool ScriptedServer::waitServed(size_t n, uint32_t timeoutMs) const {
  for (uint32_t waited = 0;; waited += 5) {
    {
      platform::LockGuard guard(lock_);
      if (served_ >= n) return true;
    }
    if (waited >= timeoutMs) return false;
    platform::sleepMs(5);
  }
}

void ScriptedServer::serve() {
  while (!stopping_) {
    platform::TcpSocket client;
    if (!listener_.accept(client, 50)) continue;
    // A client that went away while the server still sends must not hold
    // it: under Wine a blocked send may miss the peer's reset.
    platform::setSendTimeout(client, 5000);
    answer(client);
    platform::LockGuard guard(lock_);
    ++served_;
  }
}

std::string ScriptedServer::readRequest(platform::TcpSocket& client) {
  std::string request;
  size_t wanted = std::string::npos;  // total bytes once the head is known
  char buffer[4096];
  while (!stopping_ && (wanted == std::string::npos || request.size() < wanted)) {
    if (client.waitReadable(wanted == std::string::npos ? 2000 : 300) != platform::WaitResult::Ready) break;
    int64_t n = client.receive(buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
    size_t end = request.find("\r\n\r\n");
    if (wanted == std::string::npos && end != std::string::npos) {
      // A form body follows its head, with one more CR LF after it.
      size_t length = 0;
      size_t at = request.find("Content-Length: ");
      if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
      wanted = end + 4 + (length > 0 || request.rfind("POST", 0) == 0 ? length + 2 : 0);
    }
  }
  return request;
}

void ScriptedServer::answer(platform::TcpSocket& client) {
  std::string request = readRequest(client);
  {
    platform::LockGuard guard(lock_);
    requests_.push_back(std::move(request));
  }
  for (const ServerStep& step : script_) {
    switch (step.kind) {
      case ServerStep::Send:
        if (client.sendAll(step.bytes.data(), step.bytes.size(), 60000, &stopSignal_) !=
            platform::WaitResult::Ready)
          return;
        break;
      case ServerStep::Pause: platform::sleepMs(step.ms); break;
      case ServerStep::Silence: {
        // Until the client closes its side or the server stops.
        char sink[256];
        while (!stopping_) {
          if (client.waitReadable(20) == platform::WaitResult::Ready &&
              client.receive(sink, sizeof sink) <= 0)
            break;
        }
        return;
      }
      case ServerStep::Reset: client.closeWithReset(); return;
    }
  }
  client.shutdownSend();
  // Let the client read to the end before the socket goes away.
  char rest[256];
  for (int i = 0; i < 100 && client.waitReadable(20) != platform::WaitResult::Ready; ++i) {
  }
  client.receive(rest, sizeof rest);
}

}  // namespace brevlin::test
