#include "net/ftp_client.h"

#include <algorithm>
#include <chrono>

#include "core/routines.h"
#include "framework/transfer_progress.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/socket_timeouts.h"

namespace brevlin {

namespace {

// A command argument goes out in the 8-bit code page; a line end inside it
// would start another command, so such names and logins are refused.
bool wireArgument(const std::u16string& text, std::string& out) {
  if (!platform::toAnsi(text, out)) return false;
  return out.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

int connectError(platform::ConnectResult r, int timeoutCode, int failedCode) {
  switch (r) {
    case platform::ConnectResult::Ok: return kFtpOk;
    case platform::ConnectResult::Timeout: return timeoutCode;
    case platform::ConnectResult::Stopped: return kFtpAborted;
    default: return failedCode;
  }
}

}  // namespace

FtpClient::~FtpClient() { disconnect(); }

void FtpClient::disconnect() {
  if (control_.isOpen()) {
    static const char kQuit[] = "Quit\r\n";
    control_.sendAll(kQuit, sizeof kQuit - 1);
  }
  control_.close();
  reader_.clear();
}

int FtpClient::sendLine(const std::string& line) {
  if (!control_.isOpen()) return kFtpNotConnected;
  return control_.sendAll(line.data(), line.size()) ? kFtpOk : kFtpConnectionLost;
}

int FtpClient::readReply(FtpReply& reply, uint32_t timeoutMs, bool stopsOnAbort) {
  if (!control_.isOpen()) return kFtpNotConnected;
  const uint32_t started = platform::tickCount();
  char buffer[4096];
  bool partial = false;  // bytes came, but not yet the whole reply
  for (;;) {
    if (reader_.next(reply)) {
      lastReply_ = reply;
      return kFtpOk;
    }
    // An abort request ends a reply that trickles in, a stop request any
    // wait. The connection is closed then: the rest of the reply could pass
    // for the answer to the next command.
    const uint32_t spent = platform::tickCount() - started;
    platform::WaitResult w = platform::WaitResult::Stopped;
    if (!(partial && stopsOnAbort && abortRequested()))
      w = spent >= timeoutMs ? platform::WaitResult::Timeout
                             : control_.waitReadable(timeoutMs - spent, &stop_);
    if (w == platform::WaitResult::Stopped) {
      control_.close();
      reader_.clear();
      lastReply_ = FtpReply{};
      return kFtpAborted;
    }
    if (w == platform::WaitResult::Timeout) break;
    if (w == platform::WaitResult::Error) return kFtpConnectionLost;
    const int64_t n = control_.receive(buffer, sizeof buffer);
    if (n <= 0) return kFtpConnectionLost;
    reader_.feed(buffer, static_cast<size_t>(n));
    partial = true;
  }
  lastReply_ = FtpReply{};
  return kFtpNoReply;
}

int FtpClient::command(const std::string& line, FtpReply& reply) {
  const int r = sendLine(line);
  return r != kFtpOk ? r : readReply(reply, timeouts_.replyMs);
}

int FtpClient::connect(const std::u16string& host, const std::u16string& user, const std::u16string& password,
                       const std::u16string& account) {
  disconnect();
  std::string server, login, pass, acct, hostName, address;
  uint16_t port = 0;
  if (!wireArgument(user, login) || !wireArgument(password, pass) || !wireArgument(account, acct))
    return kFtpBadArgument;
  if (!platform::toAnsi(host, server) || !splitServerName(server, hostName, port)) return kFtpBadServerName;
  if (!platform::resolveIPv4(hostName, address)) return kFtpUnresolved;
  if (!control_.create()) return kFtpNoSocket;
  platform::setSendTimeout(control_, timeouts_.socketMs);
  const int c = connectError(control_.connect(address, port, timeouts_.connectMs, &stop_), kFtpConnectTimeout,
                             kFtpConnectFailed);
  if (c != kFtpOk) {
    control_.close();
    return c;
  }
  controlAddress_ = address;

  FtpReply reply;
  int r = readReply(reply, timeouts_.replyMs);
  if (r != kFtpOk) return r;
  if (reply.code < 200 || reply.code > 399) return kFtpUnexpectedReply;

  r = command("USER " + login + "\r\n", reply);
  if (r != kFtpOk) return r;
  if (reply.isIntermediate()) {
    r = command("PASS " + pass + "\r\n", reply);
    if (r != kFtpOk) return r;
    if (reply.isIntermediate()) {
      r = command("ACCT " + acct + "\r\n", reply);
      if (r != kFtpOk) return r;
    }
  }
  if (!reply.isCompletion()) return kFtpLoginRefused;

  // The defaults of a fresh session; their answers do not matter, but each
  // one is read so that replies stay paired with their commands.
  for (const char* line : {"TYPE A\r\n", "MODE S\r\n", "STRU F\r\n"}) {
    r = command(line, reply);
    if (r != kFtpOk) return r;
  }
  return kFtpOk;
}

int FtpClient::setTransferMode(bool /*stream*/) {
  FtpReply reply;
  const int r = command("MODE S\r\n", reply);
  if (r != kFtpOk) return r;
  return reply.isCompletion() ? kFtpOk : kFtpUnexpectedReply;
}

int FtpClient::setTransferType(bool image) {
  FtpReply reply;
  const int r = command(image ? "TYPE I\r\n" : "TYPE A\r\n", reply);
  if (r != kFtpOk) return r;
  return reply.isCompletion() ? kFtpOk : kFtpUnexpectedReply;
}

int FtpClient::currentDirectory(std::u16string& path) {
  FtpReply reply;
  const int r = command("PWD\r\n", reply);
  if (r != kFtpOk) return r;
  std::string raw;
  if (!reply.isCompletion() || !parseDirectoryReply(reply.firstText(), raw)) return kFtpUnexpectedReply;
  path = platform::fromAnsi(raw);
  return kFtpOk;
}

int FtpClient::deleteFile(const std::u16string& remoteName) {
  std::string name;
  if (!wireArgument(remoteName, name)) return kFtpBadArgument;
  FtpReply reply;
  const int r = command("DELE " + name + "\r\n", reply);
  if (r != kFtpOk) return r;
  return reply.isCompletion() ? kFtpOk : kFtpUnexpectedReply;
}

int FtpClient::openDataConnection(const std::string& line, platform::TcpSocket& data, FtpReply& first) {
  if (!control_.isOpen()) return kFtpNotConnected;
  if (!passive_) return kFtpActiveUnsupported;
  FtpReply reply;
  int r = command("PASV\r\n", reply);
  if (r != kFtpOk) return r;
  if (!reply.isCompletion()) return kFtpUnexpectedReply;
  std::string announced;
  uint16_t port = 0;
  if (!parsePassiveReply(reply.lines.front(), announced, port)) return kFtpBadPassiveReply;
  // The data connection goes to the server we are logged in to, whatever
  // address the reply names: a reply must not steer us to another host.
  // Servers behind address translation announce addresses that are wrong
  // anyway; the port is what matters.
  r = sendLine(line);
  if (r != kFtpOk) return r;
  if (!data.create()) return kFtpNoSocket;
  platform::setSendTimeout(data, timeouts_.socketMs);
  r = connectError(data.connect(controlAddress_, port, timeouts_.connectMs, &stop_), kFtpDataConnectTimeout,
                   kFtpDataConnectFailed);
  if (r == kFtpAborted) {
    // The reply to `line` is still owed.
    control_.close();
    reader_.clear();
  }
  if (r != kFtpOk) return r;
  r = readReply(first, timeouts_.replyMs);
  if (r != kFtpOk) return r;
  return first.code >= 100 && first.code <= 299 ? kFtpOk : kFtpUnexpectedReply;
}

int FtpClient::finishTransfer(const FtpReply& first, uint32_t timeoutMs) {
  if (!first.isPreliminary()) return kFtpOk;  // the first reply was already the final one
  FtpReply reply;
  // After an abort the pending reply is still read (within the short time
  // given), so that it cannot pass for the answer to the next command.
  const int r = readReply(reply, timeoutMs, false);
  if (r != kFtpOk) return r;
  return reply.isCompletion() ? kFtpOk : kFtpUnexpectedReply;
}

int FtpClient::receiveListing(platform::TcpSocket& data,
                              const std::function<void(std::string_view)>& eachLine) {
  FtpListingReader reader;
  std::string line;
  char buffer[16384];
  uint64_t received = 0;
  for (;;) {
    const platform::WaitResult w = data.waitReadable(timeouts_.socketMs, &stop_);
    if (w == platform::WaitResult::Stopped) return kFtpAborted;
    if (w == platform::WaitResult::Timeout) return kFtpDataTimeout;
    if (w == platform::WaitResult::Error) return kFtpDataReceiveFailed;
    const int64_t n = data.receive(buffer, sizeof buffer);
    if (n < 0) return kFtpDataReceiveFailed;
    if (n == 0) break;
    received += static_cast<uint64_t>(n);
    if (received > kMaxListingBytes) return kFtpListingTooLarge;
    reader.feed(buffer, static_cast<size_t>(n));
    while (reader.next(line)) eachLine(line);
  }
  reader.finish();
  while (reader.next(line)) eachLine(line);
  return kFtpOk;
}

int FtpClient::listLines(const std::function<void(std::string_view)>& eachLine) {
  platform::TcpSocket data;
  FtpReply first;
  int r = openDataConnection("LIST\r\n", data, first);
  if (r != kFtpOk) return r;
  r = receiveListing(data, eachLine);
  data.close();
  const int f = finishTransfer(first, timeouts_.replyMs);
  return r != kFtpOk ? r : f;
}

int FtpClient::listDirectory(const std::function<void(const Entry&)>& each) {
  return listLines([&](std::string_view line) {
    FtpEntry e;
    if (each && parseListLine(line, e)) each({platform::fromAnsi(e.name), e.size, e.isDirectory});
  });
}

int FtpClient::findListed(const std::u16string& name, bool& found, uint64_t& size) {
  found = false;
  size = 0;
  // Names go out and come back in the 8-bit code page: a line without the
  // name's bytes is not its entry and is not parsed at all.
  std::string narrow;
  const bool filter = platform::toAnsi(name, narrow) && !narrow.empty();
  bool hit = false;
  uint64_t hitSize = 0;
  const int r = listLines([&](std::string_view line) {
    if (hit || (filter && line.find(narrow) == std::string_view::npos)) return;
    FtpEntry e;
    if (!parseListLine(line, e) || e.isDirectory || platform::fromAnsi(e.name) != name) return;
    hit = true;
    hitSize = e.size;
  });
  if (r != kFtpOk) return r;
  found = hit;
  size = hitSize;
  return kFtpOk;
}

int FtpClient::remoteSize(const std::u16string& name, bool& found, uint64_t& size) {
  found = false;
  size = 0;
  std::string wire;
  if (!wireArgument(name, wire)) return kFtpBadArgument;
  FtpReply reply;
  const int r = command("SIZE " + wire + "\r\n", reply);
  if (r != kFtpOk) return r;
  uint64_t told = 0;
  switch (readSizeReply(reply, told)) {
    case FtpSizeAnswer::Size:
      found = true;
      size = told;
      return kFtpOk;
    case FtpSizeAnswer::Missing: return kFtpOk;
    case FtpSizeAnswer::Unknown: break;
  }
  return findListed(name, found, size);
}

int FtpClient::appendFile(const std::u16string& localPath, const std::u16string& remoteName,
                          uint64_t offset) {
  std::string name;
  if (!wireArgument(remoteName, name)) return kFtpBadArgument;
  if (!control_.isOpen()) return kFtpNotConnected;
  // The local file is opened before the server is asked for anything, so a
  // file that cannot be read leaves no empty remote file behind.
  platform::File file;
  if (!file.open(localPath, platform::Access::Read, platform::ShareRead | platform::ShareWrite,
                 platform::Disposition::OpenExisting, platform::HintSequential))
    return kFtpFileOpenFailed;
  uint64_t size = 0;
  if (!file.size(size)) return kFtpFileReadFailed;
  // Appending beyond the local end would register a file that is not ours.
  if (offset > size) return kFtpOffsetBeyondEnd;
  if (!file.seek(offset)) return kFtpFileReadFailed;

  platform::TcpSocket data;
  FtpReply first;
  int r = openDataConnection("APPE " + name + "\r\n", data, first);
  if (r != kFtpOk) return r;
  meter_.reset();
  transferBase_ = offset;
  lastTextTenths_ = ~0ull;
  r = sendFile(file, data, offset);
  data.close();
  // The pending reply is read in every case; after an abort only briefly,
  // since the user interface waits for this thread.
  const int f = finishTransfer(first, r == kFtpAborted ? timeouts_.connectMs : timeouts_.replyMs);
  return r != kFtpOk ? r : f;
}

int FtpClient::sendFile(platform::File& file, platform::TcpSocket& data, uint64_t offset) {
  // The data goes out in pieces of whole blocks, and the hook sees every
  // block position of a piece once it is sent, so progress and abort still
  // work per block. A piece is sized to take about kPieceTargetMs: on a fast
  // line it grows to kBlocksPerPiece blocks, on a slow one it shrinks
  // towards a single block, so a stop waits for little more than one block
  // there as well.
  std::vector<char> piece(kSendBlock * kBlocksPerPiece);
  uint64_t position = offset;
  size_t blocks = 1;
  for (;;) {
    const size_t want = blocks * kSendBlock;
    size_t filled = 0;
    while (filled < want) {
      const int64_t n = file.read(piece.data() + filled, want - filled);
      if (n < 0) return kFtpFileReadFailed;
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    if (filled == 0) return kFtpOk;
    const auto started = std::chrono::steady_clock::now();
    switch (data.sendAll(piece.data(), filled, timeouts_.socketMs, &stop_)) {
      case platform::WaitResult::Ready: break;
      case platform::WaitResult::Stopped: return kFtpAborted;
      default: return kFtpSendFailed;
    }
    const auto spentUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();
    for (size_t done = 0; done < filled;) {
      done += std::min(kSendBlock, filled - done);
      if (!onSendProgress(position + done)) return kFtpAborted;
    }
    position += filled;
    if (filled < want) return kFtpOk;
    blocks = nextPieceBlocks(blocks, static_cast<uint64_t>(spentUs));
  }
}

size_t FtpClient::nextPieceBlocks(size_t blocks, uint64_t spentUs) {
  constexpr uint64_t kTargetUs = kPieceTargetMs * 1000ull;
  if (spentUs > kTargetUs) {
    // Shrink at once to what the line took in the target time.
    const uint64_t fit = blocks * kTargetUs / spentUs;
    return fit < 1 ? 1 : static_cast<size_t>(fit);
  }
  // Grow step by step while pieces go out in well under the target.
  if (spentUs < kTargetUs / 2 && blocks < kBlocksPerPiece) return std::min(blocks * 2, kBlocksPerPiece);
  return blocks;
}

bool FtpClient::onSendProgress(uint64_t position) {
  if (meter_.movedBytes() == 0) meter_.start(record_ ? record_->size() : 0, transferBase_);
  meter_.add(position - transferBase_ - meter_.movedBytes());
  if (record_) {
    record_->setDoneBytes(meter_.movedBytes() + transferBase_);
    // The text changes only with the elapsed time and the speed; building
    // it ten times a second is plenty for a view refreshed once a second.
    const uint64_t tenths = meter_.elapsedMs() / 100;
    if (tenths != lastTextTenths_) {
      lastTextTenths_ = tenths;
      const uint64_t speed = meter_.averageSpeed();
      record_->setProgress(meter_.percent(),
                           progressText(progressTemplate_, static_cast<double>(speed), sizeText(speed),
                                        meter_.elapsedMs(), meter_.remainingMs()),
                           TransferRates{speed, meter_.remainingMs(), 1});
    } else {
      record_->setPercent(meter_.percent());
    }
  }
  return abortRequested_.load(std::memory_order_relaxed) == 0;
}

}  // namespace brevlin
