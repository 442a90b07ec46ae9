// A small FTP server on 127.0.0.1 for byte-exact client tests. It keeps its
// files in memory, records every command line as received, and can be told
// to misbehave: exact (fragmented) replies per command, silence, a PASV
// reply that names another address, a data connection that breaks after N
// bytes, a delay before every reply, sizes shown larger than the files are,
// a listing of any length. SIZE is answered only when switched on. Runs in-process on its own thread, so
// it works for the Windows test program under Wine as well. One control
// connection at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace brevlin::test {

class FtpScriptedServer {
 public:
  FtpScriptedServer() = default;
  ~FtpScriptedServer();
  FtpScriptedServer(const FtpScriptedServer&) = delete;
  FtpScriptedServer& operator=(const FtpScriptedServer&) = delete;

  bool start();
  void stop();
  uint16_t port() const { return port_; }
  // "127.0.0.1:PORT", a server name as the client takes it.
  std::u16string name() const;

  // The reply to every command with this verb (upper case, e.g. "USER"):
  // the pieces are sent one by one with pauseMs between them. Replaces the
  // built-in answer; for PASV, LIST and APPE only the first reply.
  void setReply(const std::string& verb, std::vector<std::string> pieces, uint32_t pauseMs = 0);
  void setGreeting(std::vector<std::string> pieces, uint32_t pauseMs = 0);
  // The command is read and never answered.
  void setSilent(const std::string& verb);
  // The address in PASV replies, "h1,h2,h3,h4" (default "127,0,0,1").
  void setPassiveAddress(const std::string& commaAddress);
  // APPE: the data connection is reset after this many bytes, then 426.
  void setDropDataAfter(uint64_t bytes);
  void setReplyDelay(uint32_t ms);
  // LIST sends this text instead of lines made from the stored files.
  void setListing(std::string text);
  // Bytes that land in the file of the next APPE once its data has come
  // in, as the late data of an earlier, killed session would.
  void setLateData(std::string bytes);
  // SIZE answers "213 N" for a stored file and 550 otherwise; off (the
  // default), SIZE is an unknown command (502).
  void setSizeCommand(bool on);
  // LIST and SIZE show every stored file this many bytes larger than it is.
  void setSizeSkew(uint64_t extra);
  // LIST sends this many lines of other files before the stored files' lines,
  // made as they go out, so a listing of any length costs the server nothing.
  void setListingFiller(uint64_t lines);

  void putFile(const std::string& name, std::string bytes);
  bool hasFile(const std::string& name) const;
  std::string file(const std::string& name) const;

  // Every command line received, line end included, over all connections.
  std::vector<std::string> commands() const;
  size_t controlConnections() const;
  size_t dataConnections() const;
  // Waits until the current control connection has ended.
  bool waitIdle(uint32_t timeoutMs = 5000) const;

 private:
  struct Reply {
    std::vector<std::string> pieces;
    uint32_t pauseMs = 0;
  };

  void serve();
  void session(platform::TcpSocket& control);
  bool readLine(platform::TcpSocket& control, std::string& buffer, std::string& line);
  void reply(platform::TcpSocket& control, const std::string& verb, const std::string& text);
  void sendPieces(platform::TcpSocket& control, const Reply& r);
  bool acceptData(platform::TcpSocket& data);
  void list(platform::TcpSocket& control);
  void append(platform::TcpSocket& control, const std::string& name);
  void size(platform::TcpSocket& control, const std::string& name);

  platform::TcpSocket listener_;
  platform::TcpSocket passive_;  // the listener of the last PASV
  platform::Thread thread_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> busy_{false};

  mutable platform::Lock lock_;
  std::map<std::string, Reply> replies_;
  Reply greeting_{{"220 Scripted FTP ready.\r\n"}, 0};
  std::vector<std::string> silent_;
  std::string passiveAddress_ = "127,0,0,1";
  int64_t dropAfter_ = -1;
  uint32_t replyDelayMs_ = 0;
  bool hasListing_ = false;
  std::string listing_;
  std::string lateData_;
  bool sizeCommand_ = false;
  uint64_t sizeSkew_ = 0;
  uint64_t fillerLines_ = 0;
  std::map<std::string, std::string> files_;
  std::vector<std::string> commands_;
  size_t controlConnections_ = 0;
  size_t dataConnections_ = 0;
};

}  // namespace brevlin::test
