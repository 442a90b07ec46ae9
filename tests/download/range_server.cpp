#include "download/range_server.h"

#include <algorithm>
#include <cstdlib>

#include "core/text.h"

namespace brevlin::test {

RangeServer::RangeServer(std::string body) : body_(std::move(body)) {}

RangeServer::~RangeServer() { stop(); }

bool RangeServer::start(const std::string& address) {
  platform::netInit();
  address_ = address;
  if (!listener_.create() || !listener_.listen(address, 0, 64)) return false;
  port_ = listener_.localPort();
  stopping_ = false;
  return acceptor_.start([this] { acceptLoop(); });
}

void RangeServer::stop() {
  if (!acceptor_.hasHandle()) return;
  stopping_ = true;
  acceptor_.join();
  for (auto& w : workers_) w->join();
  workers_.clear();
  listener_.close();
}

std::u16string RangeServer::url(const std::string& path) const {
  return u"http://" + fromLatin1(address_) + u":" + decimal(port_) + fromLatin1(path);
}

void RangeServer::setFaults(const RangeFaults& faults) {
  platform::LockGuard guard(lock_);
  faults_ = faults;
}

size_t RangeServer::gets() const {
  platform::LockGuard guard(lock_);
  return gets_;
}

size_t RangeServer::heads() const {
  platform::LockGuard guard(lock_);
  return heads_;
}

std::vector<std::pair<int64_t, int64_t>> RangeServer::ranges() const {
  platform::LockGuard guard(lock_);
  return ranges_;
}

void RangeServer::clearCounts() {
  platform::LockGuard guard(lock_);
  ranges_.clear();
  gets_ = heads_ = 0;
  bodyBytes_ = 0;
  mostAtOnce_ = 0;
}

void RangeServer::acceptLoop() {
  while (!stopping_) {
    auto client = std::make_shared<platform::TcpSocket>();
    if (!listener_.accept(*client, 50)) continue;
    auto worker = std::make_unique<platform::Thread>();
    worker->start([this, client] { serve(*client); });
    platform::LockGuard guard(lock_);
    workers_.push_back(std::move(worker));
  }
}

namespace {

std::string headerValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  at += name.size() + 3;
  size_t end = head.find("\r\n", at);
  std::string v = head.substr(at, end - at);
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

}  // namespace

void RangeServer::serve(platform::TcpSocket& client) {
  const size_t now = ++open_;
  size_t most = mostAtOnce_.load();
  while (now > most && !mostAtOnce_.compare_exchange_weak(most, now)) {
  }
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
    if (client.waitReadable(100) != platform::WaitResult::Ready) continue;
    int64_t n = client.receive(buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  RangeFaults f;
  {
    platform::LockGuard guard(lock_);
    f = faults_;
  }
  const bool isHead = head.rfind("HEAD ", 0) == 0;
  const size_t pathStart = head.find(' ') + 1;
  const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
  const std::string self = "http://" + address_ + ":" + std::to_string(port_);
  auto sendText = [&](const std::string& statusLine, const std::string& extra) {
    std::string answer = "HTTP/1.0 " + statusLine + "\r\nContent-Type: text/html\r\n" + extra +
                         "Content-Length: 5\r\n\r\n";
    if (!isHead) answer += "page\n";
    client.sendAll(answer.data(), answer.size());
  };

  if (path.rfind("/loop/", 0) == 0) {
    sendText("302 Found", "Location: " + self + (path == "/loop/a" ? "/loop/b" : "/loop/a") + "\r\n");
  } else if (path.rfind("/page/", 0) == 0) {
    if (isHead)
      sendText("200 OK", "");
    else
      sendText("302 Found", "Location: " + self + "/f/" + path.substr(6) + "\r\n");
  } else if (f.status != 0) {
    sendText(std::to_string(f.status) + " Failure", "");
  } else {
    const uint64_t size = body_.size();
    int64_t first = 0, last = -1;
    const std::string range = headerValue(head, "range");
    bool ranged = false;
    if (!isHead && range.rfind("bytes=", 0) == 0) {
      ranged = true;
      first = std::atoll(range.c_str() + 6);
      size_t dash = range.find('-');
      if (dash + 1 < range.size()) last = std::atoll(range.c_str() + dash + 1);
    }
    {
      platform::LockGuard guard(lock_);
      if (isHead) {
        ++heads_;
      } else {
        ++gets_;
        if (ranged) ranges_.emplace_back(first, last);
      }
    }
    uint64_t from = 0, to = size;  // [from, to)
    std::string status = "200 OK";
    if (ranged && !f.ignoreRange) {
      if (static_cast<uint64_t>(first) >= size) {
        sendText("416 Range Not Satisfiable", "");
        --open_;
        client.close();
        return;
      }
      from = static_cast<uint64_t>(first);
      if (last >= 0) to = std::min<uint64_t>(size, static_cast<uint64_t>(last) + 1);
      status = "206 Partial Content";
    }
    std::string answer = "HTTP/1.0 " + status + "\r\nContent-Type: " + f.contentType + "\r\n";
    const uint64_t shown = isHead ? size + f.sizeDelta : to - from;
    if (!f.noLength) answer += "Content-Length: " + std::to_string(shown) + "\r\n";
    if (status[0] == '2' && status[1] == '0' && status[2] == '6')
      answer += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
                std::to_string(size) + "\r\n";
    answer += "\r\n";
    bool ok = client.sendAll(answer.data(), answer.size());
    if (!isHead) {
      uint64_t limit = to - from;
      if (f.dropAfter >= 0) limit = std::min<uint64_t>(limit, static_cast<uint64_t>(f.dropAfter));
      const uint64_t piece = f.bytesPerSecond ? std::max<uint64_t>(1, f.bytesPerSecond / 20) : 65536;
      for (uint64_t at = 0; ok && at < limit && !stopping_; at += piece) {
        const uint64_t n = std::min(piece, limit - at);
        ok = client.sendAll(body_.data() + from + at, static_cast<size_t>(n));
        if (ok) bodyBytes_ += n;
        if (f.bytesPerSecond) platform::sleepMs(50);
      }
    }
  }
  --open_;
  client.shutdownSend();
  // Let the client read to the end before the socket goes.
  for (int i = 0; i < 50 && client.waitReadable(100) == platform::WaitResult::Ready; ++i)
    if (client.receive(buffer, sizeof buffer) <= 0) break;
  client.close();
}

}  // namespace brevlin::test
