#include "servers/ftp_scripted_server.h"

#include <algorithm>

#include "core/text.h"
#include "platform/socket_timeouts.h"

namespace brevlin::test {

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string trimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

void sendText(platform::TcpSocket& socket, const std::string& text) {
  socket.sendAll(text.data(), text.size());
}

}  // namespace

FtpScriptedServer::~FtpScriptedServer() { stop(); }

bool FtpScriptedServer::start() {
  if (!listener_.create() || !listener_.listen("127.0.0.1", 0)) return false;
  port_ = listener_.localPort();
  return thread_.start([this] { serve(); });
}

void FtpScriptedServer::stop() {
  stopping_ = true;
  if (thread_.hasHandle()) thread_.join();
  listener_.close();
  passive_.close();
}

std::u16string FtpScriptedServer::name() const { return u"127.0.0.1:" + decimal(port_); }

void FtpScriptedServer::setReply(const std::string& verb, std::vector<std::string> pieces, uint32_t pauseMs) {
  platform::LockGuard guard(lock_);
  replies_[verb] = Reply{std::move(pieces), pauseMs};
}

void FtpScriptedServer::setGreeting(std::vector<std::string> pieces, uint32_t pauseMs) {
  platform::LockGuard guard(lock_);
  greeting_ = Reply{std::move(pieces), pauseMs};
}

void FtpScriptedServer::setSilent(const std::string& verb) {
  platform::LockGuard guard(lock_);
  silent_.push_back(verb);
}

void FtpScriptedServer::setPassiveAddress(const std::string& commaAddress) {
  platform::LockGuard guard(lock_);
  passiveAddress_ = commaAddress;
}

void FtpScriptedServer::setDropDataAfter(uint64_t bytes) {
  platform::LockGuard guard(lock_);
  dropAfter_ = static_cast<int64_t>(bytes);
}

void FtpScriptedServer::setReplyDelay(uint32_t ms) {
  platform::LockGuard guard(lock_);
  replyDelayMs_ = ms;
}

void FtpScriptedServer::setListing(std::string text) {
  platform::LockGuard guard(lock_);
  hasListing_ = true;
  listing_ = std::move(text);
}

void FtpScriptedServer::setLateData(std::string bytes) {
  platform::LockGuard guard(lock_);
  lateData_ = std::move(bytes);
}

void FtpScriptedServer::setSizeCommand(bool on) {
  platform::LockGuard guard(lock_);
  sizeCommand_ = on;
}

void FtpScriptedServer::setSizeSkew(uint64_t extra) {
  platform::LockGuard guard(lock_);
  sizeSkew_ = extra;
}

void FtpScriptedServer::setListingFiller(uint64_t lines) {
  platform::LockGuard guard(lock_);
  fillerLines_ = lines;
}

void FtpScriptedServer::putFile(const std::string& name, std::string bytes) {
  platform::LockGuard guard(lock_);
  files_[name] = std::move(bytes);
}

bool FtpScriptedServer::hasFile(const std::string& name) const {
  platform::LockGuard guard(lock_);
  return files_.count(name) != 0;
}

std::string FtpScriptedServer::file(const std::string& name) const {
  platform::LockGuard guard(lock_);
  auto it = files_.find(name);
  return it == files_.end() ? std::string() : it->second;
}

std::vector<std::string> FtpScriptedServer::commands() const {
  platform::LockGuard guard(lock_);
  return commands_;
}

size_t FtpScriptedServer::controlConnections() const {
  platform::LockGuard guard(lock_);
  return controlConnections_;
}

size_t FtpScriptedServer::dataConnections() const {
  platform::LockGuard guard(lock_);
  return dataConnections_;
}

bool FtpScriptedServer::waitIdle(uint32_t timeoutMs) const {
  for (uint32_t waited = 0; busy_; waited += 5) {
    if (waited >= timeoutMs) return false;
    platform::sleepMs(5);
  }
  return true;
}

void FtpScriptedServer::serve() {
  while (!stopping_) {
    platform::TcpSocket control;
    if (!listener_.accept(control, 50)) continue;
    // A client that went away must not hold a send: under Wine a blocked
    // send may miss the peer's reset.
    platform::setSendTimeout(control, 5000);
    busy_ = true;
    {
      platform::LockGuard guard(lock_);
      ++controlConnections_;
    }
    session(control);
    control.close();
    passive_.close();
    busy_ = false;
  }
}

bool FtpScriptedServer::readLine(platform::TcpSocket& control, std::string& buffer, std::string& line) {
  for (;;) {
    const size_t lf = buffer.find('\n');
    if (lf != std::string::npos) {
      line = buffer.substr(0, lf + 1);
      buffer.erase(0, lf + 1);
      return true;
    }
    if (stopping_) return false;
    const platform::WaitResult w = control.waitReadable(50);
    if (w == platform::WaitResult::Timeout) continue;
    if (w == platform::WaitResult::Error) return false;
    char chunk[1024];
    const int64_t n = control.receive(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

void FtpScriptedServer::sendPieces(platform::TcpSocket& control, const Reply& r) {
  for (size_t i = 0; i < r.pieces.size(); ++i) {
    if (i > 0 && r.pauseMs) platform::sleepMs(r.pauseMs);
    // A client that went away gets no more pieces: the next client waits
    // for this session to end.
    if (stopping_ || !control.sendAll(r.pieces[i].data(), r.pieces[i].size())) return;
  }
}

// The scripted reply for the verb if there is one, else the built-in text.
void FtpScriptedServer::reply(platform::TcpSocket& control, const std::string& verb,
                              const std::string& text) {
  Reply r;
  uint32_t delay = 0;
  {
    platform::LockGuard guard(lock_);
    auto it = replies_.find(verb);
    r = it != replies_.end() ? it->second : Reply{{text + "\r\n"}, 0};
    delay = replyDelayMs_;
  }
  if (delay) platform::sleepMs(delay);
  sendPieces(control, r);
}

bool FtpScriptedServer::acceptData(platform::TcpSocket& data) {
  const bool ok = passive_.isOpen() && passive_.accept(data, 1000);
  passive_.close();
  if (ok) platform::setSendTimeout(data, 5000);
  if (ok) {
    platform::LockGuard guard(lock_);
    ++dataConnections_;
  }
  return ok;
}

void FtpScriptedServer::session(platform::TcpSocket& control) {
  Reply greeting;
  {
    platform::LockGuard guard(lock_);
    greeting = greeting_;
  }
  sendPieces(control, greeting);
  std::string buffer, line;
  while (readLine(control, buffer, line)) {
    const std::string bare = trimEnd(line);
    const size_t space = bare.find(' ');
    const std::string verb = upper(bare.substr(0, space));
    const std::string arg = space == std::string::npos ? std::string() : bare.substr(space + 1);
    bool silent = false;
    {
      platform::LockGuard guard(lock_);
      commands_.push_back(line);
      silent = std::find(silent_.begin(), silent_.end(), verb) != silent_.end();
    }
    if (silent) continue;
    if (verb == "USER") {
      reply(control, verb, "331 Password required.");
    } else if (verb == "PASS") {
      reply(control, verb, "230 Logged in.");
    } else if (verb == "ACCT") {
      reply(control, verb, "230 Account accepted.");
    } else if (verb == "TYPE" || verb == "MODE" || verb == "STRU") {
      reply(control, verb, "200 OK.");
    } else if (verb == "PWD") {
      reply(control, verb, "257 \"/\" is the current directory.");
    } else if (verb == "PASV") {
      passive_.close();
      std::string address;
      {
        platform::LockGuard guard(lock_);
        address = passiveAddress_;
      }
      if (!passive_.create() || !passive_.listen("127.0.0.1", 0)) {
        reply(control, verb, "425 Cannot open a data connection.");
        continue;
      }
      const uint16_t p = passive_.localPort();
      reply(control, verb,
            "227 Entering Passive Mode (" + address + "," + std::to_string(p / 256) + "," +
                std::to_string(p % 256) + ").");
    } else if (verb == "LIST") {
      list(control);
    } else if (verb == "APPE") {
      append(control, arg);
    } else if (verb == "DELE") {
      bool had = false;
      {
        platform::LockGuard guard(lock_);
        had = files_.erase(arg) != 0;
      }
      reply(control, verb, had ? "250 Deleted." : "550 No such file.");
    } else if (verb == "SIZE") {
      size(control, arg);
    } else if (verb == "QUIT") {
      reply(control, verb, "221 Bye.");
      return;
    } else {
      reply(control, verb, "502 Not implemented.");
    }
  }
}

void FtpScriptedServer::list(platform::TcpSocket& control) {
  platform::TcpSocket data;
  if (!acceptData(data)) {
    reply(control, "LIST", "425 No data connection.");
    return;
  }
  reply(control, "LIST", "150 Here comes the listing.");
  std::string text;
  uint64_t filler = 0;
  {
    platform::LockGuard guard(lock_);
    filler = fillerLines_;
    if (hasListing_) {
      text = listing_;
    } else {
      for (const auto& [name, bytes] : files_)
        text += "-rw-r--r--   1 owner    group    " + std::to_string(bytes.size() + sizeSkew_) +
                " Jan 01 12:00 " + name + "\r\n";
    }
  }
  bool sent = true;
  std::string piece;
  for (uint64_t i = 0; i < filler && sent && !stopping_;) {
    piece.clear();
    for (; i < filler && piece.size() < 65536; ++i)
      piece += "-rw-r--r--   1 owner    group    " + std::to_string(1000 + i % 9000000) +
               " Jan 01 12:00 other-" + std::to_string(i) + ".bin\r\n";
    sent = data.sendAll(piece.data(), piece.size());
  }
  if (sent) data.sendAll(text.data(), text.size());
  data.close();
  sendText(control, "226 Listing sent.\r\n");
}

void FtpScriptedServer::append(platform::TcpSocket& control, const std::string& name) {
  platform::TcpSocket data;
  if (!acceptData(data)) {
    reply(control, "APPE", "425 No data connection.");
    return;
  }
  reply(control, "APPE", "150 Ready for data.");
  int64_t dropAfter = 0;
  {
    platform::LockGuard guard(lock_);
    dropAfter = dropAfter_;
  }
  std::string received;
  char chunk[65536];
  bool dropped = false;
  for (;;) {
    const platform::WaitResult w = data.waitReadable(5000);
    if (w != platform::WaitResult::Ready) break;
    const int64_t n = data.receive(chunk, sizeof chunk);
    if (n <= 0) break;
    received.append(chunk, static_cast<size_t>(n));
    if (dropAfter >= 0 && static_cast<int64_t>(received.size()) >= dropAfter) {
      received.resize(static_cast<size_t>(dropAfter));
      dropped = true;
      break;
    }
  }
  {
    platform::LockGuard guard(lock_);
    files_[name] += received;
    files_[name] += lateData_;
    lateData_.clear();
  }
  if (dropped) {
    data.closeWithReset();
    sendText(control, "426 Connection closed; transfer aborted.\r\n");
    return;
  }
  data.close();
  sendText(control, "226 Transfer complete.\r\n");
}

void FtpScriptedServer::size(platform::TcpSocket& control, const std::string& name) {
  bool on = false, held = false;
  uint64_t shown = 0;
  {
    platform::LockGuard guard(lock_);
    on = sizeCommand_;
    auto it = files_.find(name);
    held = it != files_.end();
    if (held) shown = it->second.size() + sizeSkew_;
  }
  if (!on)
    reply(control, "SIZE", "502 Not implemented.");
  else if (held)
    reply(control, "SIZE", "213 " + std::to_string(shown));
  else
    reply(control, "SIZE", "550 " + name + ": No such file or directory.");
}

}  // namespace brevlin::test
