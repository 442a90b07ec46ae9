// One client per user. The first start takes an exclusive lock on a file in
// the application-data folder and listens on a local (Unix-domain) socket
// beside it; a later start finds the lock taken and hands its forwarded
// command line to the running client over that socket, the way a window
// message carries it on Windows, and waits until the text was processed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brevlin {

// The hand-over record: data identifier, byte count (UTF-16 text with its
// terminating zero; 0 for the empty text), then the text as UTF-16LE.
inline constexpr uint32_t kHandOverId = 0xCCAA;
// A request record (account changes, uploads): the same framing with this
// identifier; the text is a list of fields, each ended by a zero unit. The
// running client answers with a status and a text to print.
inline constexpr uint32_t kRequestId = 0xCCAB;
// A part of a longer hand-over text: the same framing with this identifier,
// the text's next units without a terminating zero. The running client
// joins the parts and the hand-over record that ends them into one command
// line, handled as a whole, and confirms once.
inline constexpr uint32_t kHandOverPartId = 0xCCAC;
// The longest text of one record accepted from a peer.
inline constexpr uint32_t kHandOverMaxBytes = 1u << 20;
// The longest hand-over text, all its parts together (UTF-16 bytes with the
// terminating zero): more than any command line the system passes (its
// bytes of arguments, twice over in UTF-16).
inline constexpr uint32_t kHandOverMaxTotalBytes = 16u << 20;

class SingleInstance {
 public:
  enum class Role { First, Second, Failed };

  // `folder`: where the lock and the socket live (created by the caller).
  explicit SingleInstance(std::u16string folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock; on success starts listening. Second when another
  // client holds the lock; Failed when neither works.
  Role acquire();

  enum class HandOver { Taken, NotTaken, TooLong };
  // Second instance: sends the text to the running client (in parts when it
  // is longer than one record) and waits (up to `waitMs`) until it confirms.
  // NotTaken when no client confirmed; TooLong when the text is longer than
  // kHandOverMaxTotalBytes (nothing is sent).
  HandOver handOver(const std::u16string& text, uint32_t waitMs = 10000);

  // Second instance: sends a request and waits (up to `waitMs`) for the
  // running client's answer. False when no client answered.
  bool request(const std::vector<std::u16string>& fields, int& status, std::u16string& reply,
               uint32_t waitMs = 10000);

  // First instance: the listening socket, to wait on; -1 when none.
  int listenHandle() const { return listen_; }
  // First instance: what the loop waits on besides the listening socket:
  // every peer whose record is still coming in (POLLIN) or whose answer is
  // still going out (POLLOUT), as (handle, events) pairs.
  void peerHandles(std::vector<std::pair<int, short>>& out) const;
  // The milliseconds until the nearest peer's deadline; -1 when no peer is
  // open. The loop waits no longer, so serve() drops the peer in time.
  int nextDeadlineMs() const;
  // First instance: never waits. Accepts every waiting peer, takes what
  // each one has sent so far, delivers every record that is whole
  // (`deliver` gets each text, then the sender is released), sends what
  // the answers still owe and drops peers past their deadline (the whole
  // record within kPeerTimeoutMs of the connection, the answer within as
  // long again). Peers of another user are refused. Returns the number of
  // texts delivered.
  int serve(const std::function<void(const std::u16string&)>& deliver);
  // The same, with `answer` for request records: it gets the fields and
  // returns the status (0 done, other values refused) with the reply text.
  using Answer = std::function<int(const std::vector<std::u16string>&, std::u16string&)>;
  int serve(const std::function<void(const std::u16string&)>& deliver, const Answer& answer);

  std::string lockPath() const;
  std::string socketPath() const;

  // A peer that stalls in the middle of its record is dropped after this
  // long, so a stuck sender never holds a hand-over slot for ever.
  static constexpr int kPeerTimeoutMs = 2000;

 private:
  struct Peer {
    int fd = -1;
    int64_t deadline = 0;  // of a monotonic clock, in ms
    std::string in;        // the record so far
    std::u16string parts;  // the text of the hand-over parts taken so far
    std::string out;       // the answer still to send
    bool answered = false;
  };
  // Takes the whole part records off the front of what the peer sent: 1
  // when a whole hand-over or request record is next, 0 when more must
  // come first, -1 when the peer breaks the framing or the limits.
  int takeParts(Peer& peer);
  // Reads what the peer has sent; delivers or answers a whole record. False
  // when the peer is done with (refused, broken, or its answer all sent).
  bool advance(Peer& peer, const std::function<void(const std::u16string&)>& deliver, const Answer& answer,
               int& count);
  void answerRecord(Peer& peer, const std::function<void(const std::u16string&)>& deliver,
                    const Answer& answer, int& count);
  // Connects (trying again while the running client starts up) and sends
  // the record; -1 when no client listens.
  int connectAndSend(const std::string& record, uint32_t waitMs);

  std::u16string folder_;
  int lock_ = -1;
  int listen_ = -1;
  std::vector<Peer> peers_;
};

}  // namespace brevlin
