// The FTP client of the upload engine: one control connection, passive data
// connections, login, PWD, SIZE, LIST read as it arrives, APPE from an offset
// with a per-block progress hook that can abort, DELE. Every operation blocks and returns 0 or
// an FtpResult code; one worker thread at a time uses a client.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/transfer_meter.h"
#include "net/ftp_reply.h"
#include "platform/socket.h"

namespace brevlin {

class TransferProgress;

namespace platform {
class File;
}

// Result codes; 0 is success. 98 is the one the upload engine tells apart.
enum FtpResult : int {
  kFtpOk = 0,
  kFtpBadServerName = 1,  // not "host" or "host:port"
  kFtpUnresolved = 2,
  kFtpNoSocket = 3,
  kFtpConnectTimeout = 4,
  kFtpConnectFailed = 5,    // refused or failed
  kFtpNoReply = 6,          // no whole reply within the reply time-out
  kFtpConnectionLost = 7,   // the control connection broke or was closed
  kFtpUnexpectedReply = 8,  // a reply code outside the expected range
  kFtpLoginRefused = 9,     // USER, PASS or ACCT answered with anything but 2xx/3xx
  kFtpNotConnected = 10,
  kFtpBadArgument = 11,      // a name or login with a line end, or not 8-bit
  kFtpBadPassiveReply = 12,  // PASV address or port unusable
  kFtpActiveUnsupported = 13,
  kFtpDataConnectTimeout = 14,
  kFtpDataConnectFailed = 15,
  kFtpDataTimeout = 16,  // the listing stalled
  kFtpDataReceiveFailed = 17,
  kFtpListingTooLarge = 18,  // beyond kMaxListingBytes: a listing without end
  kFtpFileOpenFailed = 19,
  kFtpFileReadFailed = 20,
  kFtpSendFailed = 21,       // the data connection broke while sending
  kFtpOffsetBeyondEnd = 22,  // the server holds more than the local file has
  kFtpAborted = 98,          // onSendProgress said stop, or a stop request
};

struct FtpTimeouts {
  uint32_t connectMs = 5000;  // control and data connections
  uint32_t replyMs = 50000;   // a whole reply
  uint32_t socketMs = 50000;  // one send, or one receive on a data connection
};

class FtpClient {
 public:
  // The size of the blocks the progress hook sees; the data goes out in
  // pieces of 1 to kBlocksPerPiece blocks, each sized to take about
  // kPieceTargetMs to send.
  static constexpr size_t kSendBlock = 4095;
  static constexpr size_t kBlocksPerPiece = 64;
  static constexpr uint32_t kPieceTargetMs = 20;
  // The blocks of the next piece after a piece of `blocks` blocks took
  // `spentUs` microseconds to send.
  static size_t nextPieceBlocks(size_t blocks, uint64_t spentUs);
  // A listing is read as it arrives and costs no memory by its length; the
  // bound only ends one that never ends.
  static constexpr uint64_t kMaxListingBytes = 1ull << 30;

  struct Entry {
    std::u16string name;
    uint64_t size = 0;
    bool isDirectory = false;
  };

  FtpClient() = default;
  // Sends "Quit" and closes the connections.
  virtual ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  void setTimeouts(const FtpTimeouts& timeouts) { timeouts_ = timeouts; }
  const FtpTimeouts& timeouts() const { return timeouts_; }
  // Data connections through PASV. Only passive data connections are built;
  // with this off, LIST and APPE fail with kFtpActiveUnsupported.
  void setPassive(bool on) { passive_ = on; }
  bool isPassive() const { return passive_; }

  // Closes any previous connection, connects to `host` ("name" for port 21,
  // or "name:port") and logs in: USER, then PASS on 3xx, then ACCT on a
  // further 3xx; then TYPE A, MODE S and STRU F as the defaults.
  int connect(const std::u16string& host, const std::u16string& user, const std::u16string& password,
              const std::u16string& account);
  bool isConnected() const { return control_.isOpen(); }
  // "Quit" (without waiting for the answer) and close.
  void disconnect();

  // "MODE S" (stream is the only mode).
  int setTransferMode(bool stream);
  // "TYPE I" for image, "TYPE A" otherwise.
  int setTransferType(bool image);
  // "PWD": the path between the quotes of the 2xx reply.
  int currentDirectory(std::u16string& path);
  // "PASV", "LIST", the listing from the data connection, the final reply.
  // The listing is parsed as it arrives: `each` sees every entry once, in
  // order, and nothing of it is kept. After a failure the entries seen mean
  // nothing.
  int listDirectory(const std::function<void(const Entry&)>& each = {});
  // The listing, of which only the first file (not a directory) named
  // `name` is kept: `found`, and its `size`.
  int findListed(const std::u16string& name, bool& found, uint64_t& size);
  // The size of the file `name` on the server: "SIZE" where the server
  // answers it (a 550 there means no such file), the listing where it
  // cannot tell that way (see readSizeReply). `found` false: no such file.
  int remoteSize(const std::u16string& name, bool& found, uint64_t& size);
  // Sends the local file from byte `offset` to its end, appended to
  // `remoteName` on the server ("PASV", "APPE"). kFtpAborted when the
  // progress hook said stop.
  int appendFile(const std::u16string& localPath, const std::u16string& remoteName, uint64_t offset);
  // "DELE"; 2xx is success.
  int deleteFile(const std::u16string& remoteName);

  // The last reply read on the control connection, for diagnostics.
  const FtpReply& lastReply() const { return lastReply_; }

  // ---- Progress and abort, for the upload engine ----
  // The record that receives the uploaded bytes, percent and progress text;
  // its size() is the whole file's size. Null: only the meter counts.
  void setRecord(TransferProgress* record) { record_ = record; }
  TransferProgress* record() const { return record_; }
  // Raised by the user interface thread, read by the transfer's worker: the
  // running append ends at its next block, and its pending reply is still
  // read, so the control connection stays usable.
  void requestAbort() { abortRequested_.store(1); }
  // The owner is leaving: an abort, and every wait of the worker (connect,
  // reply, listing, a send the server does not take) ends at once with
  // kFtpAborted, whatever the server does or does not send. A wait that
  // ends while a reply is owed closes the control connection, since that
  // reply could pass for the answer to the next command. Any thread.
  void requestStop() {
    abortRequested_.store(1);
    stop_.stop();
  }
  // Clears both; called while no operation runs.
  void clearAbort() {
    abortRequested_.store(0);
    stop_.reset();
  }
  bool abortRequested() const { return abortRequested_.load() != 0; }
  TransferMeter& meter() { return meter_; }
  // The template of the progress text ("%s", "%t", "%f"), which the caller
  // gives; empty: no progress text.
  const std::u16string& progressTemplate() const { return progressTemplate_; }
  void setProgressTemplate(std::u16string text) { progressTemplate_ = std::move(text); }

 protected:
  // Called with the absolute file position after every block sent; false
  // ends the transfer with kFtpAborted. The default feeds the meter and the
  // record and returns false once an abort was requested.
  virtual bool onSendProgress(uint64_t position);

 private:
  int sendLine(const std::string& line);
  // The whole reply within timeoutMs; an abort request ends a reply that
  // trickles in with kFtpAborted unless `stopsOnAbort` is false; a stop
  // request ends any wait with kFtpAborted.
  int readReply(FtpReply& reply, uint32_t timeoutMs, bool stopsOnAbort = true);
  int command(const std::string& line, FtpReply& reply);
  // PASV, then `line`, the data connection and the first reply to `line`.
  int openDataConnection(const std::string& line, platform::TcpSocket& data, FtpReply& first);
  // After the data connection is closed: the final reply, unless the first
  // one was already final.
  int finishTransfer(const FtpReply& first, uint32_t timeoutMs);
  int sendFile(platform::File& file, platform::TcpSocket& data, uint64_t offset);
  // The listing's lines, each handed over as it arrives.
  int listLines(const std::function<void(std::string_view)>& eachLine);
  int receiveListing(platform::TcpSocket& data, const std::function<void(std::string_view)>& eachLine);

  platform::TcpSocket control_;
  std::string controlAddress_;  // where every data connection goes
  FtpReplyReader reader_;
  FtpReply lastReply_;
  FtpTimeouts timeouts_;
  bool passive_ = false;

  TransferMeter meter_;
  TransferProgress* record_ = nullptr;
  std::atomic<int32_t> abortRequested_{0};
  platform::StopSignal stop_;
  std::u16string progressTemplate_;
  uint64_t transferBase_ = 0;  // the offset of the running append
  uint64_t lastTextTenths_ = ~0ull;
};

}  // namespace brevlin
